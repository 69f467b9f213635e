// The JSON writer: the layout of members, elements and line breaks, the value kinds, and
// strings of any bytes: valid UTF-8 through as it is, everything else escaped, checked case by
// case and, for many made-up byte strings, against Python's own strict UTF-8 and JSON readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/random.h"

namespace {

std::string as_json_string(std::string_view text) {
    JsonWriter w;
    json_string(w, text);
    return w.text;
}

TEST(JsonWriter, MembersElementsAndLineBreaksInTheCallersLayout) {
    JsonWriter w;
    json_begin_object(w);
    json_key(w, "image");
    json_string(w, "A.BIN");
    json_key(w, "size");
    json_number(w, std::uint64_t{18446744073709551615u});
    json_new_line(w, 1);
    json_key(w, "list");
    json_begin_array(w);
    json_new_line(w, 2);
    json_begin_object(w);
    json_key(w, "n");
    json_number(w, -1);
    json_key(w, "ok");
    json_bool(w, true);
    json_key(w, "why");
    json_null(w);
    json_end_object(w);
    json_new_line(w, 2);
    json_record(w, {{"n", -2}, {"ok", false}, {"why", json_text_or_null("bad")}, {"none", json_text_or_null("")},
                    {"size", std::uint16_t{65535}}, {"name", std::string("A")}});
    json_end_array(w);
    json_key(w, "empty");
    json_begin_array(w);
    json_end_array(w);
    json_key(w, "inner");
    json_begin_object(w);
    json_members(w, {{"a", 1}, {"b", "x"}});
    json_key(w, "deeper");
    json_record(w, {});
    json_end_object(w);
    json_key(w, "values");
    json_begin_array(w);
    json_null(w);
    json_bool(w, false);
    json_number(w, std::numeric_limits<long long>::min());
    json_begin_array(w);
    json_number(w, 0u);
    json_end_array(w);
    json_end_array(w);
    json_end_object(w);
    EXPECT_EQ(w.text,
              "{\"image\": \"A.BIN\", \"size\": 18446744073709551615,\n"
              " \"list\": [\n"
              "  {\"n\": -1, \"ok\": true, \"why\": null},\n"
              "  {\"n\": -2, \"ok\": false, \"why\": \"bad\", \"none\": null, \"size\": 65535, \"name\": \"A\"}], "
              "\"empty\": [], \"inner\": {\"a\": 1, \"b\": \"x\", \"deeper\": {}}, "
              "\"values\": [null, false, -9223372036854775808, [0]]}");
}

TEST(JsonWriter, ValidUtf8PassesAndEveryOtherByteIsEscaped) {
    struct Case {
        std::string bytes;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"A.ROM", "\"A.ROM\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {std::string("a\0b\x1F\x7F", 5), "\"a\\u0000b\\u001f\\u007f\""},
        {"\xC2\x80 \xC3\xA9 \xDF\xBF", "\"\xC2\x80 \xC3\xA9 \xDF\xBF\""},                   // U+0080, é, U+07FF
        {"\xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEF\xBF\xBF", "\"\xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEF\xBF\xBF\""},
        {"\xF0\x90\x80\x80 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "\"\xF0\x90\x80\x80 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\""},
        {"\xE9.ROM", "\"\\u00e9.ROM\""},                                // Latin-1 é: a lead without its continuation
        {"\x80\xBF", "\"\\u0080\\u00bf\""},                            // continuation bytes alone
        {"\xC0\xAF\xC1\xBF", "\"\\u00c0\\u00af\\u00c1\\u00bf\""},      // overlong two-byte forms
        {"\xE0\x9F\xBF", "\"\\u00e0\\u009f\\u00bf\""},                 // overlong three-byte form
        {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},                 // a surrogate
        {"\xF0\x8F\xBF\xBF", "\"\\u00f0\\u008f\\u00bf\\u00bf\""},      // overlong four-byte form
        {"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},      // above U+10FFFF
        {"\xF5\x80\xFE\xFF", "\"\\u00f5\\u0080\\u00fe\\u00ff\""},      // bytes no UTF-8 text holds
        {"\xE2\x82", "\"\\u00e2\\u0082\""},                            // cut short at the end
        {"\xE2\x82" "A\xC3\xA9\xC3", "\"\\u00e2\\u0082A\xC3\xA9\\u00c3\""},  // cut short before a letter, at the end
        {"\xF0\x9F\x98\xC3\xA9", "\"\\u00f0\\u009f\\u0098\xC3\xA9\""},
    };
    for (const Case& c : cases) EXPECT_EQ(as_json_string(c.bytes), c.json) << "bytes of " << c.json;
}

// Byte strings made of ASCII, UTF-8 leads of every length, continuation bytes and bytes no
// UTF-8 holds, as JSON strings: Python reads the whole text as strict UTF-8 and as JSON, and
// gets back for each string its valid UTF-8 characters and, for every other byte, the
// character with that byte's number.
TEST(JsonWriter, AnyBytesMakeValidJsonThatReadsBackAsTheirCharacters) {
    const std::optional<std::string> python = find_on_path("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed";
    const unsigned char alphabet[] = {'a', '"', '\\', 0x00, 0x1F, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                      0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    const Bytes noise = random_bytes(40000, 27);
    JsonWriter strings;
    JsonWriter hex;
    json_begin_array(strings);
    json_begin_array(hex);
    for (std::size_t at = 0; at + 11 < noise.size(); at += 12) {
        const std::size_t length = noise[at] % 12;
        std::string bytes;
        std::string digits;
        for (std::size_t i = 1; i <= length; ++i) {
            const unsigned char b = alphabet[noise[at + i] % sizeof alphabet];
            bytes += static_cast<char>(b);
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", b);
            digits += pair;
        }
        json_string(strings, bytes);
        json_string(hex, digits);
    }
    json_end_array(strings);
    json_end_array(hex);
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("strings.json"), strings.text));
    ASSERT_TRUE(write_file(dir.file("bytes.json"), hex.text));
    const ProgramRun run = run_program(
        *python,
        {"-c",
         "import codecs, json\n"
         "codecs.register_error('number', lambda e: (''.join(map(chr, e.object[e.start:e.end])), e.end))\n"
         "got = json.load(open('strings.json', encoding='utf-8'))\n"
         "want = [bytes.fromhex(h).decode('utf-8', 'number') for h in json.load(open('bytes.json'))]\n"
         "print(len(got), sum(g != w for g, w in zip(got, want)))"},
        dir.path);
    EXPECT_EQ(run.out, "3333 0\n") << run.err;
}

}  // namespace
