// The JSON writer of the reports: objects, arrays, strings, integers, true, false and null,
// built into a text in the layout the caller chooses.
//
// Strings. A name in an image is whatever bytes were stored, and a file name whatever the
// system gave; the writer makes valid JSON (and valid UTF-8) of any of them. Valid UTF-8
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF) passes through as it
// is, so that a reader gets the very characters; `"` and `\` are escaped, the control bytes
// below 20h and DEL (7Fh) are written as \u00XX, and so is every byte that is not part of a
// valid UTF-8 sequence: the reader then gets the character whose number is the byte's value.
//
// Layout. Members of an object and elements of an array are separated by ", ". Before any
// member or element the caller can ask for a line break instead (`json_new_line`): a comma
// ends the line, or nothing before the first, and the next line begins with the indent given.
// A record (an object of plain values) can be written in one call, `json_record`.
//
//     JsonWriter w;
//     json_begin_object(w);
//     json_key(w, "image");   json_string(w, "A.BIN");
//     json_new_line(w, 1);
//     json_key(w, "modules"); json_begin_array(w);
//     json_new_line(w, 2);    json_record(w, {{"number", 1}, {"name", "VGA.BIN"}, {"reason", JsonValue()}});
//     json_end_array(w);
//     json_end_object(w);
//
// gives
//
//     {"image": "A.BIN",
//      "modules": [
//       {"number": 1, "name": "VGA.BIN", "reason": null}]}
//
// The writer trusts its caller to nest correctly (a key before each member's value, every
// container ended); it has no failure of its own.
#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

struct JsonWriter {
    std::string text;                // everything written so far
    int depth = 0;                   // containers begun and not yet ended
    bool first = true;               // the next member or element is its container's first
    bool after_key = false;          // a key was written, its value comes next
    int new_line_indent = -1;        // the indent of the line the next member or element begins, -1: none
};

void json_begin_object(JsonWriter& w);
void json_end_object(JsonWriter& w);
void json_begin_array(JsonWriter& w);
void json_end_array(JsonWriter& w);

// The key of the next member of the innermost object; its value follows. A key is one of the
// caller's own names, in printable ASCII without `"` or `\`, and is written as it is.
void json_key(JsonWriter& w, std::string_view key);

// Puts the next member or element on a new line, indented by `indent` spaces.
void json_new_line(JsonWriter& w, int indent);

// Values: as a member's value after its key, or as an array's next element.
void json_string(JsonWriter& w, std::string_view text);
void json_bool(JsonWriter& w, bool value);
void json_null(JsonWriter& w);
void json_integer(JsonWriter& w, long long value);
void json_unsigned(JsonWriter& w, unsigned long long value);

template <std::integral T>
    requires(!std::same_as<T, bool>)
void json_number(JsonWriter& w, T value) {
    if constexpr (std::signed_integral<T>) {
        json_integer(w, value);
    } else {
        json_unsigned(w, value);
    }
}

// A value of any kind but a container, for the members of a record written in one call. A
// string is only viewed: it must outlive the call (a temporary in the call's own expression
// does).
struct JsonValue {
    enum class Kind { Null, Bool, Signed, Unsigned, String };
    Kind kind = Kind::Null;          // which of the fields below holds the value
    bool boolean = false;            // Bool
    long long signed_number = 0;     // Signed
    unsigned long long unsigned_number = 0;  // Unsigned
    std::string_view text;           // String

    JsonValue() = default;  // null
    JsonValue(bool value) : kind(Kind::Bool), boolean(value) {}
    JsonValue(const char* value) : kind(Kind::String), text(value) {}
    JsonValue(std::string_view value) : kind(Kind::String), text(value) {}
    JsonValue(const std::string& value) : kind(Kind::String), text(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonValue(T value) {
        if constexpr (std::signed_integral<T>) {
            kind = Kind::Signed;
            signed_number = value;
        } else {
            kind = Kind::Unsigned;
            unsigned_number = value;
        }
    }
};

// A member of a record: its key and value.
struct JsonMember {
    std::string_view key;  // written as json_key writes it
    JsonValue value;       // written as json_value writes it
};

// A string, or null when `text` is empty.
inline JsonValue json_text_or_null(std::string_view text) { return text.empty() ? JsonValue() : JsonValue(text); }

void json_value(JsonWriter& w, const JsonValue& value);

// The members given, in their order, as the next members of the innermost object: for an
// object that holds more than plain values (a nested object after them).
void json_members(JsonWriter& w, std::initializer_list<JsonMember> members);

// An object of the members given, in their order, on the line where it begins.
void json_record(JsonWriter& w, std::initializer_list<JsonMember> members);
