// The JSON writer: separators and layout, and strings that stay valid whatever their bytes.
#include "platform/json.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at the start of `bytes` (`size` of them, at least 1)
// whose first byte is 80h or above, or 0 when there is none. The second byte's range depends on
// the first (no overlong forms, no surrogates, nothing above U+10FFFF); the others are 80h-BFh.
std::size_t utf8_sequence(const unsigned char* bytes, std::size_t size) {
    const unsigned lead = bytes[0];
    std::size_t length = 0;
    unsigned low = 0x80;   // the second byte's range
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // below: an overlong form
        if (lead == 0xED) high = 0x9F;  // above: a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // below: an overlong form
        if (lead == 0xF4) high = 0x8F;  // above: beyond U+10FFFF
    } else {
        return 0;  // a continuation byte, an overlong lead (C0h, C1h) or F5h-FFh
    }
    if (size < length || bytes[1] < low || bytes[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
    }
    return length;
}

void append_escaped_byte(std::string& out, unsigned byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
    out += escape;
}

// Whether a byte stands for itself in a JSON string: printable ASCII but the quote and the
// backslash.
bool is_plain(unsigned c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

void append_quoted(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    out += '"';
    std::size_t i = 0;
    while (i < size) {
        // A run of plain bytes goes in at once.
        std::size_t plain = i;
        while (plain < size && is_plain(bytes[plain])) ++plain;
        out.append(text.substr(i, plain - i));
        i = plain;
        if (i == size) break;
        const unsigned c = bytes[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t length = c >= 0x80 ? utf8_sequence(bytes + i, size - i) : 0; length != 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            append_escaped_byte(out, c);  // a control byte, or one of no UTF-8 character
            ++i;
        }
    }
    out += '"';
}

// What goes before a member's key or an element: the separator or the line break.
void begin_item(JsonWriter& w) {
    if (!w.first) w.text += ',';
    if (w.new_line_indent >= 0) {
        w.text += '\n';
        w.text.append(static_cast<std::size_t>(w.new_line_indent), ' ');
    } else if (!w.first) {
        w.text += ' ';
    }
    w.first = false;
    w.new_line_indent = -1;
}

// What goes before a value: nothing after a key, else what goes before an element (none
// before the outermost value).
void begin_value(JsonWriter& w) {
    if (w.after_key) {
        w.after_key = false;
    } else if (w.depth > 0) {
        begin_item(w);
    }
}

void begin_container(JsonWriter& w, bool array) {
    begin_value(w);
    w.text += array ? '[' : '{';
    ++w.depth;
    w.first = true;
    w.new_line_indent = -1;
}

void end_container(JsonWriter& w, bool array) {
    w.text += array ? ']' : '}';
    --w.depth;
    w.first = false;
    w.new_line_indent = -1;
}

}  // namespace

void json_begin_object(JsonWriter& w) { begin_container(w, false); }
void json_end_object(JsonWriter& w) { end_container(w, false); }
void json_begin_array(JsonWriter& w) { begin_container(w, true); }
void json_end_array(JsonWriter& w) { end_container(w, true); }

void json_key(JsonWriter& w, std::string_view key) {
    begin_item(w);
    w.text += '"';
    w.text.append(key);
    w.text += "\": ";
    w.after_key = true;
}

void json_new_line(JsonWriter& w, int indent) { w.new_line_indent = indent; }

void json_string(JsonWriter& w, std::string_view text) {
    begin_value(w);
    append_quoted(w.text, text);
}

void json_bool(JsonWriter& w, bool value) {
    begin_value(w);
    w.text += value ? "true" : "false";
}

void json_null(JsonWriter& w) {
    begin_value(w);
    w.text += "null";
}

void json_integer(JsonWriter& w, long long value) {
    begin_value(w);
    w.text += std::to_string(value);
}

void json_unsigned(JsonWriter& w, unsigned long long value) {
    begin_value(w);
    w.text += std::to_string(value);
}

void json_value(JsonWriter& w, const JsonValue& value) {
    switch (value.kind) {
        case JsonValue::Kind::Null: json_null(w); break;
        case JsonValue::Kind::Bool: json_bool(w, value.boolean); break;
        case JsonValue::Kind::Signed: json_integer(w, value.signed_number); break;
        case JsonValue::Kind::Unsigned: json_unsigned(w, value.unsigned_number); break;
        case JsonValue::Kind::String: json_string(w, value.text); break;
    }
}

void json_members(JsonWriter& w, std::initializer_list<JsonMember> members) {
    for (const JsonMember& member : members) {
        json_key(w, member.key);
        json_value(w, member.value);
    }
}

void json_record(JsonWriter& w, std::initializer_list<JsonMember> members) {
    json_begin_object(w);
    json_members(w, members);
    json_end_object(w);
}
