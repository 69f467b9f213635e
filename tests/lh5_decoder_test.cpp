// The member decoder: every member the compressor makes of the test and benchmark inputs
// decodes back to its input, from memory and from a file, and to the same bytes as lha,
// bsdtar and 7zz; damaged members are rejected with their reason; hand-built streams reach
// the faults a compressor never writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lzh/lh5_decoder.h"
#include "lzh/member_verify.h"
#include "platform/little_endian.h"
#include "tests/lh5_support.h"
#include "tests/lzh_corpus.h"
#include "tests/support/programs.h"
#include "tests/support/sample_image.h"

namespace {

// One decoding run as the tests see it. The sink appends to `data` as the decoder delivers, so on
// a fault `data` still holds whatever was delivered before it.
struct Decoded {
    MemberCheck check;
    MemberHeader header;
    Bytes data;
};

Decoded decode_bytes(MemberDecoder& decoder, const Bytes& member) {
    Decoded d;
    // The sink copies each piece, so `data` does not depend on the buffer that `bytes` points into
    // once the call is over.
    const DecodeSink sink = [&d](const std::uint8_t* bytes, std::size_t count) {
        d.data.insert(d.data.end(), bytes, bytes + count);
        return true;
    };
    d.check = decode_member(decoder, member.data(), member.size(), sink, d.header);
    return d;
}

Decoded decode_file(MemberDecoder& decoder, const std::string& path) {
    Decoded d;
    File file = open_file(path, "rb");
    if (file == nullptr) {
        // ASSERT_TRUE cannot be used in a function that returns a value, so a file that does not
        // open is recorded as a failure and the run goes on with empty data.
        ADD_FAILURE() << "cannot open " << path;
        return d;
    }
    const DecodeSink sink = [&d](const std::uint8_t* bytes, std::size_t count) {
        d.data.insert(d.data.end(), bytes, bytes + count);
        return true;
    };
    d.check = decode_member_file(decoder, file, sink, d.header);
    return d;
}

// The staging file's member without its end byte.
Bytes without_end_byte(Bytes member) {
    // pop_back on an empty vector is undefined, so an empty member stays empty and fails later in
    // the test's own comparison.
    if (!member.empty()) member.pop_back();
    return member;
}

// Every sample, compressed by the driver, decodes with `decoder` to its input from memory and
// from the staging file; returns how many took the -lh5- form.
int expect_round_trips(const std::vector<Sample>& corpus, MemberDecoder& decoder_in_use) {
    // One decoder serves the whole corpus, so a table or window left over from one sample must not
    // change the next one's output.
    MemberDecoder* const decoder = &decoder_in_use;
    DriverBench bench;
    int compressed = 0;
    for (const Sample& sample : corpus) {
        SCOPED_TRACE(sample.name);
        // compress also leaves the member in the staging file of `bench.dir`, which the file run
        // below reads. It therefore has to run anew for each sample, before both decodings.
        const Bytes member = without_end_byte(bench.compress(sample.input));
        // Input that does not compress is stored as -lh0-. The count lets callers prove that the
        // compressed path was really taken.
        compressed += method_of(member) == "-lh5-" ? 1 : 0;
        const Decoded from_memory = decode_bytes(*decoder, member);
        EXPECT_EQ(describe_member_check(from_memory.check), "ok");
        // The comparison sits in EXPECT_TRUE with the sizes streamed in, so a mismatch reports two
        // lengths and not the contents of the buffers.
        EXPECT_TRUE(from_memory.data == sample.input) << "decoded " << from_memory.data.size() << " bytes of "
                                                      << sample.input.size();
        EXPECT_EQ(from_memory.check.produced, sample.input.size());
        // The staging file still has its end byte, so this run also covers a member that is
        // followed by one more byte.
        const Decoded from_file = decode_file(*decoder, bench.dir.file(kStagingFileName));
        EXPECT_EQ(describe_member_check(from_file.check), "ok");
        EXPECT_TRUE(from_file.data == sample.input);
    }
    return compressed;
}

// The same with a decoder made cleared.
int expect_round_trips(const std::vector<Sample>& corpus) {
    // make_unique value-initialises the object, unlike the placement new in the test for an
    // uncleared decoder.
    auto decoder = std::make_unique<MemberDecoder>();
    return expect_round_trips(corpus, *decoder);
}

// A count of 0 would mean that every sample was stored, and the round trips would then say nothing
// about the -lh5- decoder.
TEST(Lh5Decoder, BuiltInputsRoundTrip) { EXPECT_GT(expect_round_trips(built_corpus()), 0); }

TEST(Lh5Decoder, ADecoderMadeWithoutClearingDecodesAlike) {
    // The member check makes its decoder without clearing it, so the code tables' lookup
    // arrays hold whatever the memory held until a block builds them. Fill that memory with a
    // pattern that looks like lookup entries: a decoder that read an entry before building it
    // would decode wrong symbols.
    static_assert(alignof(MemberDecoder) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    // The assertion above is needed because this array is allocated as plain bytes: it is aligned
    // for MemberDecoder only as long as the class asks for no more than operator new gives by
    // default.
    const auto storage = std::make_unique<unsigned char[]>(sizeof(MemberDecoder));
    std::fill(storage.get(), storage.get() + sizeof(MemberDecoder), static_cast<unsigned char>(0x25));
    // The missing parentheses matter: `MemberDecoder` alone default-initialises, so members
    // without an initialiser keep the 25h pattern, while `MemberDecoder()` could zero them and
    // defeat the test.
    MemberDecoder* const decoder = new (storage.get()) MemberDecoder;
    EXPECT_GT(expect_round_trips(built_corpus(), *decoder), 0);
    // The unique_ptr knows only an array of bytes and runs no destructor for the object built in
    // it, so the destructor is called by hand while the storage still exists.
    decoder->~MemberDecoder();
}

TEST(Lh5Decoder, CopyHeavyAndRandomInputsRoundTrip) {
    std::vector<Sample> corpus;
    // The lengths run from 1000 + 7919 = 8919 bytes for seed 1 to 1000 + 12 * 7919 = 96028 for
    // seed 12.
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        corpus.push_back({"copy-heavy " + std::to_string(seed), copy_heavy_input(seed, 1000 + seed * 7919)});
    }
    // The sizes lie on both sides of 8192, the farthest match distance, and go past 65535, the
    // largest item count a block's 16-bit field can hold.
    for (std::size_t size : {7u, 8191u, 8192u, 8193u, 8448u, 65536u, 70000u}) {
        Bytes mostly_text = word_text(size, static_cast<std::uint32_t>(size));
        corpus.push_back({"text of " + std::to_string(size), mostly_text});
    }
    // The corpus has 12 + 7 = 19 samples, and at least 11 of them must come out as -lh5-. A few
    // short ones may be stored.
    EXPECT_GT(expect_round_trips(corpus), 10);
}

TEST(Lh5Decoder, BenchCorpusRoundTrips) { EXPECT_GT(expect_round_trips(bench_corpus()), 0); }

// Our decoder and the tool give the same bytes for the same member.
void expect_same_as(Tool tool, const std::vector<Sample>& corpus) {
#ifdef _WIN32
    // GTEST_SKIP returns from this function only. That is enough because the test body does
    // nothing after the call.
    GTEST_SKIP() << "the LZH decoders used as oracles (lha, bsdtar, 7zz) run on the Linux test run only";
#endif
    const std::optional<std::string> program = find_on_path(tool_program(tool));
    if (!program) GTEST_SKIP() << tool_program(tool) << " is not installed (make test-tools)";
    auto decoder = std::make_unique<MemberDecoder>();
    DriverBench bench;
    for (const Sample& sample : corpus) {
        SCOPED_TRACE(sample.name);
        const Bytes member = without_end_byte(bench.compress(sample.input));
        const Decoded ours = decode_bytes(*decoder, member);
        // The tool reads the staging file that compress has just left in the directory, while our
        // decoder got the same member from memory. Both must run before the next sample overwrites
        // the file.
        const std::optional<Bytes> theirs = decode_with(tool, *program, bench.dir.path);
        // This has to be an ASSERT: the lines below dereference `theirs`, which is empty when the
        // tool rejects the member.
        ASSERT_TRUE(theirs.has_value()) << tool_program(tool) << " rejected the member";
        EXPECT_EQ(ours.check.fault, MemberFault::None);
        EXPECT_TRUE(ours.data == *theirs) << "ours " << ours.data.size() << " bytes, " << tool_program(tool) << " "
                                          << theirs->size();
    }
}

std::vector<Sample> agreement_corpus() {
    std::vector<Sample> corpus = built_corpus();
    // The named copy is needed because two calls of bench_corpus() would give a begin and an end
    // from different vectors.
    const std::vector<Sample> bench = bench_corpus();
    corpus.insert(corpus.end(), bench.begin(), bench.end());
    return corpus;
}

class Lh5DecoderAgreement : public ::testing::TestWithParam<Tool> {};

TEST_P(Lh5DecoderAgreement, SameBytesAsTheTool) { expect_same_as(GetParam(), agreement_corpus()); }

// Each tool gets its own test instance, so a tool that is not installed skips its own comparison
// and leaves the others running. The label becomes part of the test name, so labels must be unique
// and hold only characters gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Tools, Lh5DecoderAgreement, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<Tool>& info) { return std::string(tool_label(info.param)); });

// ---------------------------------------------------------------------------------------------
// Damaged members.
// ---------------------------------------------------------------------------------------------

// Bits written most significant first, for streams built by hand.
struct BitsOut {
    Bytes bytes;
    unsigned used = 8;  // bits used in the last byte; 8: a new byte is needed

    // Appends the low `n` bits of `value` and drops higher ones: put(5, 3) adds 00011. `n` may be
    // at most 32, the width of the shifted value. Returning *this lets a stream be written as one
    // chain of fields.
    BitsOut& put(unsigned n, unsigned value) {
        for (unsigned i = n; i-- > 0;) {
            // A byte is added only when a bit needs it and starts as 0, so the unused tail of the
            // last byte is zero bits and an empty stream has no bytes.
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            // The next free bit is 7 - used: with 5 bits used, put(3, 1) fills bits 2, 1 and 0
            // with 0, 0, 1 and completes the byte.
            bytes.back() = static_cast<std::uint8_t>(bytes.back() | (((value >> i) & 1u) << (7 - used)));
            ++used;
        }
        return *this;
    }
};

constexpr std::size_t kName = 22;  // member offset of the name

// Recomputes the header checksum after a field was changed.
void reseal(Bytes& member) { member[1] = header_checksum(member.data() + 2, member[0]); }

// A sound member around `data`: method, sizes, the CRC of `original`, the name N.ROM.
Bytes member_around(const std::string& method, const Bytes& data, const Bytes& original) {
    // `data` need not decode to `original`: only the size and CRC come from the latter. A
    // hand-built stream can thus carry a sound header, and the decoder reaches the fault in the
    // stream itself.
    SampleMember description;
    description.name = "N.ROM";
    description.method = method;
    description.data = data;
    description.original_size = static_cast<std::uint32_t>(original.size());
    Bytes member = build_member(description);
    // The CRC field follows the name directly, here at 22 + 5 = 27. It lies inside the bytes the
    // header checksum covers, so reseal has to come after this write.
    write_le16(member.data() + kName + description.name.size(), crc16_update(0, original.data(), original.size()));
    reseal(member);
    return member;
}

std::uint32_t field32(const Bytes& member, std::size_t at) { return read_le32(member.data() + at); }
// Leaves the header checksum stale. A caller that wants its changed field judged must reseal, or
// the decoder reports HeaderChecksum instead.
void set_field32(Bytes& member, std::size_t at, std::uint32_t value) { write_le32(member.data() + at, value); }

// A compressed member of text made by the driver (several blocks' worth is not needed).
Bytes text_member() {
    DriverBench bench;
    // The damage cases quote this length in their reasons (3000, 2999, 3001), so changing it means
    // changing them too.
    Bytes member = without_end_byte(bench.compress(word_text(3000, 5)));
    // The cases that alter the bit stream make sense only for a compressed member, so a driver
    // that stored this text would be noticed here.
    EXPECT_EQ(method_of(member), "-lh5-");
    return member;
}

Bytes stored_member() {
    DriverBench bench;
    // Random bytes do not compress, so the driver stores them. The 300 reappears in the expected
    // reason for differing stored sizes.
    Bytes member = without_end_byte(bench.compress(random_bytes(300, 9)));
    EXPECT_EQ(method_of(member), "-lh0-");
    return member;
}

// `make` is a function and not a finished member, so both tests that walk the table get a freshly
// built member. `reason` is compared as a prefix, which leaves out CRC values and byte counts that
// depend on the compressor.
struct DamageCase {
    const char* what;
    std::function<Bytes()> make;
    MemberFault fault;
    const char* reason;  // the start of the described reason
};

std::vector<DamageCase> damage_cases() {
    return {
        {"flipped bit in stored data",
         [] {
             Bytes m = stored_member();
             // m[0] + 2 is where the data begins, so this changes data byte 100. The header
             // checksum does not cover the data and the lengths still agree, which leaves the CRC
             // as the only witness.
             m[m[0] + 2 + 100] ^= 0x10;
             return m;
         },
         MemberFault::Crc, "data CRC "},
        {"flipped top bit of the item count",
         [] {
             Bytes m = text_member();
             // The first 16 data bits are the block's item count. 3000 bytes need at most 3000
             // items, so the top bit was 0 and the flip adds 32768 items: the decoder goes on past
             // the original size.
             m[m[0] + 2] ^= 0x80;
             return m;
         },
         MemberFault::OutputOverrun, "more data than the original size of 3000 bytes"},
        {"wrong CRC",
         [] {
             Bytes m = text_member();
             // Resealing keeps the header valid, so the altered CRC field is seen only after the
             // data has been decoded.
             m[m[0] + kMemberLeadBytes - kFieldCrcFromEnd] ^= 0x01;
             reseal(m);
             return m;
         },
         MemberFault::Crc, "data CRC "},
        {"wrong header checksum",
         [] {
             Bytes m = text_member();
             // No reseal here, since the checksum byte itself is what gets damaged.
             m[1] ^= 0x40;
             return m;
         },
         MemberFault::HeaderChecksum, "header checksum "},
        {"data cut short",
         [] {
             Bytes m = text_member();
             // The compressed size in the header still promises the 10 missing bytes, so the
             // shortage is found by comparing lengths.
             m.resize(m.size() - 10);
             return m;
         },
         MemberFault::DataTruncated, "data cut short: "},
        {"header cut short",
         [] {
             Bytes m = text_member();
             // The size byte is still there and says 31, so the header should have 31 + 2 = 33
             // bytes.
             m.resize(20);
             return m;
         },
         MemberFault::HeaderTruncated, "header cut short: 20 of its 33 bytes"},
        {"original size too small",
         [] {
             Bytes m = text_member();
             // The stream is untouched and still yields 3000 bytes, one more than the header now
             // allows.
             set_field32(m, 11, field32(m, 11) - 1);
             reseal(m);
             return m;
         },
         MemberFault::OutputOverrun, "more data than the original size of 2999 bytes"},
        {"original size too large",
         [] {
             Bytes m = text_member();
             set_field32(m, 11, field32(m, 11) + 1);
             reseal(m);
             return m;
         },
         MemberFault::InputExhausted, "compressed data ends after 3000 of the 3001 original bytes"},
        {"compressed size too small",
         [] {
             Bytes m = text_member();
             // The size field and the bytes shrink together by 8, so the member looks complete.
             // Unlike in the case of data cut short, the shortage shows only when the bit reader
             // runs dry.
             set_field32(m, 7, field32(m, 7) - 8);
             m.resize(m.size() - 8);
             reseal(m);
             return m;
         },
         MemberFault::InputExhausted, "compressed data ends after "},
        {"code-length table that is no prefix code",
         [] {
             // One item; the code-length code gives three symbols a 1-bit code.
             BitsOut s;
             // Three codes of 1 bit would need 3/2 of the code space. The 2 bits after the third
             // length are the format's zero-skip field, and the last 16 zero bits keep the reader
             // from running out of input before the lengths are judged.
             s.put(16, 1).put(5, 3).put(3, 1).put(3, 1).put(3, 1).put(2, 0).put(16, 0);
             return member_around("-lh5-", s.bytes, {'a'});
         },
         MemberFault::CodeLengths, "code lengths that form no prefix code"},
        {"position before the start",
         [] {
             // A literal, then a match of 3 bytes from 5 back.
             const Bytes stream = run_block_coder({{'a', 0}, {256, 4}});
             // The two items would give 1 + 3 = 4 bytes, hence the four-byte original. At the
             // match only one byte exists, so going 5 back would land 4 bytes before the start.
             return member_around("-lh5-", stream, {'a', 'a', 'a', 'a'});
         },
         MemberFault::PositionBeforeStart, "a match 5 bytes back at byte 1, before the start of the data"},
        {"block of no items",
         [] { return member_around("-lh5-", Bytes(6, 0x00), {'a'}); },
         MemberFault::EmptyBlock, "a block of no items"},
        {"code-length table longer than its alphabet",
         [] {
             BitsOut s;
             // The 5-bit count can express up to 31, but the code-length alphabet has 19 symbols,
             // so 20 has to be turned down before any length is stored.
             s.put(16, 1).put(5, 20).put(16, 0).put(16, 0);
             return member_around("-lh5-", s.bytes, {'a'});
         },
         MemberFault::TableCount, "a code table entry 20 for an alphabet of 19 symbols"},
        {"zero run past the literal table",
         [] {
             // The code-length code's only symbol is 2 (a run of 20 or more zeros); the
             // literal table has 10 entries.
             BitsOut s;
             // A count of 0 means a single symbol, named by the next 5 bits, that costs no bits.
             // Symbol 2 then reads 9 bits and adds 20: 0 + 20 zeros do not fit a table of 10
             // entries.
             s.put(16, 1).put(5, 0).put(5, 2).put(9, 10).put(9, 0).put(16, 0);
             return member_around("-lh5-", s.bytes, {'a'});
         },
         MemberFault::ZeroRun, "a run of zero code lengths past the end of its table"},
        {"bit pattern that is no code",
         [] {
             // Only symbol 0 has a code ("0"); the item begins with a 1 bit.
             BitsOut s;
             // The only code-length symbol is 3, which stands for length 3 - 2 = 1, and the
             // literal table has one entry, so symbol 0 gets the code 0. The two 4-bit zeros give
             // a single position class, 0. The next bit, 1, is the item.
             s.put(16, 1).put(5, 0).put(5, 3).put(9, 1).put(4, 0).put(4, 0).put(1, 1).put(15, 0);
             return member_around("-lh5-", s.bytes, {0});
         },
         MemberFault::NoCode, "a bit pattern that is no code"},
        {"method not supported",
         [] {
             Bytes m = stored_member();
             // The method text occupies bytes 2 to 6, so byte 5 is the digit: -lh0- becomes -lh1-.
             m[5] = '1';
             reseal(m);
             return m;
         },
         MemberFault::MethodUnsupported, "method -lh1- is not supported"},
        {"stored sizes differ",
         [] {
             Bytes m = stored_member();
             // Stored data must be as long as the original, and 300 + 5 = 305 breaks that although
             // the header is sealed again.
             set_field32(m, 11, field32(m, 11) + 5);
             reseal(m);
             return m;
         },
         MemberFault::StoredSizes, "stored data of 300 bytes for an original size of 305"},
        {"header size that does not fit the name",
         [] {
             Bytes m = stored_member();
             // Byte 21 is the name's length. Raising it by one without lengthening the header
             // leaves the size byte at 31, one less than the name now asks for.
             m[21] = static_cast<std::uint8_t>(m[21] + 1);
             reseal(m);
             return m;
         },
         MemberFault::HeaderSize, "header size 31 where its name calls for 32"},
        {"extended header",
         [] {
             Bytes m = stored_member();
             // The header's last two bytes, at offsets m[0] and m[0] + 1, give the size of a
             // following extended header, low byte first. Writing 5 into the low one announces
             // such a header.
             m[m[0]] = 5;
             reseal(m);
             return m;
         },
         MemberFault::ExtendedHeader, "an extended header of 5 bytes"},
    };
}

TEST(Lh5Decoder, DamagedMembersAreRejectedWithTheirReason) {
    // The same decoder takes every case in turn, so a run that ended in a fault must not colour
    // the verdict on the next member.
    auto decoder = std::make_unique<MemberDecoder>();
    for (const DamageCase& c : damage_cases()) {
        SCOPED_TRACE(c.what);
        const Bytes member = c.make();
        const Decoded d = decode_bytes(*decoder, member);
        EXPECT_EQ(d.check.fault, c.fault);
        const std::string reason = describe_member_check(d.check);
        // rfind with start 0 can match only at the beginning, so this tests for a prefix.
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        // From a file the verdict is the same.
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("M.LZH"), member));
        EXPECT_EQ(decode_file(*decoder, dir.file("M.LZH")).check.fault, c.fault);
    }
}

TEST(Lh5Decoder, InsertingADamagedReadyMemberIsRefusedAndLeavesTheImageAsItWas) {
    auto decoder = std::make_unique<MemberDecoder>();
    const Bytes image = build_sample_image(SampleImage{});
    for (const DamageCase& c : damage_cases()) {
        SCOPED_TRACE(c.what);
        const Bytes member = c.make();
        if (method_of(member) != "-lh5-" && method_of(member) != "-lh0-") continue;  // not taken for a member
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("IMAGE.BIN"), image));
        ASSERT_TRUE(write_file(dir.file("X.LZH"), member));
        // This runs the real program, so it covers the whole way from the command line to the
        // refusal, with the image in a directory of its own for each case.
        const ProgramRun run = run_program(KELPIX_BINARY, {"IMAGE.BIN", "/other", "5000:0", "X.LZH"}, dir.path);
        EXPECT_EQ(run.status, 1);
        const std::string reason = describe_member_check(decode_bytes(*decoder, member).check);
        // The expected text is built from the in-process decoder's reason, so the program must
        // pass on the very same wording.
        EXPECT_EQ(run.err, "X.LZH is a damaged LZH member (" + reason + "); nothing was added.\n");
        EXPECT_EQ(run.out.find("Combine"), std::string::npos) << run.out;
        EXPECT_TRUE(read_file(dir.file("IMAGE.BIN")) == image) << "the image changed";
    }
}

TEST(Lh5Decoder, EverySingleBitFlipOfACompressedMemberIsSafeAndNearlyAllAreCaught) {
    auto decoder = std::make_unique<MemberDecoder>();
    const Bytes sound = text_member();
    // Flips start behind the header, whose changes are the business of the header checksum.
    const std::size_t data_start = sound[0] + 2u;
    int caught = 0;
    int flips = 0;
    for (std::size_t at = data_start; at < sound.size(); ++at) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            Bytes member = sound;
            member[at] ^= static_cast<std::uint8_t>(1u << bit);
            const Decoded d = decode_bytes(*decoder, member);
            ++flips;
            if (d.check.fault != MemberFault::None) {
                ++caught;
            } else {
                // When a flip slips through the CRC, the output must at least have the length the
                // header gives.
                EXPECT_EQ(d.data.size(), 3000u);  // accepted only as data of the original size
            }
        }
    }
    // A CRC-16 lets through about one change in 65536.
    EXPECT_GE(caught, flips - 1) << caught << " of " << flips << " flips caught";
}

TEST(Lh5Decoder, OneSymbolBlocksCostNoBitsPerItem) {
    // 5 items of the only literal 'a': the tables alone, 7 bytes.
    const Bytes stream = run_block_coder(std::vector<Item>(5, Item{'a', 0}));
    // The single-symbol tables take 16 bits for the count, 5 + 5 for the code lengths, 9 + 9 for
    // the literals and 4 + 4 for the positions: 52 bits, rounded up to 7 bytes. Anything longer
    // would mean that items cost bits.
    ASSERT_EQ(stream.size(), 7u);
    auto decoder = std::make_unique<MemberDecoder>();
    const Decoded d = decode_bytes(*decoder, member_around("-lh5-", stream, Bytes(5, 'a')));
    EXPECT_EQ(describe_member_check(d.check), "ok");
    EXPECT_EQ(d.data, Bytes(5, 'a'));
}

// A block whose matches all share one position class sends that class with no bits; the batch
// finds it through the class table, class 0 included, with literals of several codes around.
TEST(Lh5Decoder, BlocksWithASinglePositionClassDecode) {
    // The position sent is the distance less 1, so these are 0, 1, 4 and 299, which fall into
    // classes 0, 1, 3 and 9.
    for (const unsigned distance : {1u, 2u, 5u, 300u}) {
        SCOPED_TRACE(distance);
        std::vector<Item> items;
        Bytes expected;
        // As many literals as the distance come first, so that the first match does not reach
        // before the start of the data.
        for (unsigned i = 0; i < distance; ++i) {
            items.push_back({static_cast<unsigned>('a' + i % 7), 0});
            expected.push_back(static_cast<std::uint8_t>('a' + i % 7));
        }
        for (unsigned i = 0; i < 400; ++i) {
            const unsigned length = 3 + i % 5;
            items.push_back({253 + length, distance - 1});
            // The copy goes byte by byte from the growing end because a match may overlap itself:
            // at distance 1 a match of length 3 repeats the last byte three times.
            for (unsigned k = 0; k < length; ++k) expected.push_back(expected[expected.size() - distance]);
            items.push_back({static_cast<unsigned>('x' + i % 3), 0});
            expected.push_back(static_cast<std::uint8_t>('x' + i % 3));
        }
        const Bytes stream = run_block_coder(items);
        auto decoder = std::make_unique<MemberDecoder>();
        const Decoded d = decode_bytes(*decoder, member_around("-lh5-", stream, expected));
        EXPECT_EQ(describe_member_check(d.check), "ok");
        EXPECT_EQ(d.data, expected);
    }
}

// Position classes whose frequencies fall by half have codes of 1 to 13 bits: the batch finds
// the classes with codes within the distance lookup there and the others by the long-code
// search, each class with varied low bits, up to the farthest distance, 8192.
TEST(Lh5Decoder, EveryPositionClassDecodesWithShortAndLongClassCodes) {
    std::vector<Item> items;
    Bytes expected;
    for (unsigned i = 0; i < 8; ++i) {
        items.push_back({'a' + i, 0});
        expected.push_back(static_cast<std::uint8_t>('a' + i));
    }
    for (unsigned position_class = 0; position_class < kPositionClasses; ++position_class) {
        const unsigned copies = position_class < 12 ? 1u << (11 - position_class) : 1u;
        for (unsigned k = 0; k < copies; ++k) {
            const unsigned low_bits = position_class > 1 ? position_class - 1 : 0;
            const unsigned top = position_class > 1 ? 1u << low_bits : position_class;
            const unsigned code = k + 1 == copies ? top | ((1u << low_bits) - 1)  // the class's last code
                                                  : top | ((k * 2654435761u >> 7) & ((1u << low_bits) - 1));
            const unsigned length = 3 + k % 11;
            ASSERT_LE(code + 1, expected.size());
            items.push_back({253 + length, code});
            for (unsigned n = 0; n < length; ++n) expected.push_back(expected[expected.size() - code - 1]);
        }
    }
    ASSERT_EQ(items.back().position, 8191u);
    const Bytes stream = run_block_coder(items);
    const StreamTrace trace = read_lh5_stream(stream, expected.size());
    ASSERT_EQ(trace.error, "");
    ASSERT_EQ(trace.blocks.size(), 1u);
    const std::vector<unsigned>& class_lengths = trace.blocks[0].position_lengths;
    ASSERT_EQ(class_lengths.size(), kPositionClasses);
    EXPECT_LE(*std::min_element(class_lengths.begin(), class_lengths.end()), kSmallLookupBits);
    EXPECT_GT(*std::max_element(class_lengths.begin(), class_lengths.end()), kSmallLookupBits);
    auto decoder = std::make_unique<MemberDecoder>();
    const Decoded d = decode_bytes(*decoder, member_around("-lh5-", stream, expected));
    EXPECT_EQ(describe_member_check(d.check), "ok");
    EXPECT_TRUE(d.data == expected);
}

TEST(Lh5Decoder, LongCodesBeyondTheLookupWidthDecode) {
    // Frequencies falling by half give code lengths up to 16, beyond the lookup's width.
    std::vector<Item> items;
    Bytes expected;
    for (unsigned symbol = 0; symbol < 20; ++symbol) {
        // The copies add up to 65534 for symbols 0 to 14 plus 5 for the rest, 65539 items in all.
        // That is more than one 16-bit item count can hold, so the stream also crosses a block
        // boundary.
        const unsigned copies = symbol < 15 ? 1u << (15 - symbol) : 1u;
        for (unsigned k = 0; k < copies; ++k) {
            items.push_back({symbol, 0});
            expected.push_back(static_cast<std::uint8_t>(symbol));
        }
    }
    // The rarest symbols now come first. Reversing both lists keeps them in step only because
    // every item is a literal and stands for exactly one byte.
    std::reverse(items.begin(), items.end());
    std::reverse(expected.begin(), expected.end());
    const Bytes stream = run_block_coder(items);
    auto decoder = std::make_unique<MemberDecoder>();
    const Decoded d = decode_bytes(*decoder, member_around("-lh5-", stream, expected));
    EXPECT_EQ(describe_member_check(d.check), "ok");
    EXPECT_TRUE(d.data == expected);
}

// Items decoding `literals` literals of several codes, then `matches` matches of `length`
// bytes, each after a literal, from distances up to 300 back; the data they make in `data`.
std::vector<Item> literals_then_matches(unsigned literals, unsigned matches, unsigned length, Bytes& data) {
    std::vector<Item> items;
    for (unsigned i = 0; i < literals; ++i) {
        items.push_back({'a' + i % 23, 0});
        data.push_back(static_cast<std::uint8_t>('a' + i % 23));
    }
    for (unsigned k = 0; k < matches; ++k) {
        items.push_back({'0' + k % 10, 0});
        data.push_back(static_cast<std::uint8_t>('0' + k % 10));
        const unsigned distance = 1 + k * 37 % 300;
        items.push_back({253 + length, distance - 1});
        for (unsigned n = 0; n < length; ++n) data.push_back(data[data.size() - distance]);
    }
    return items;
}

// Items decode unchecked only where the block's longest item still ends within the original
// size: a match of the block's longest length that runs one byte past an original size which
// ends well before the stream does is caught, also after a block whose items were all shorter.
TEST(Lh5Decoder, AMatchPastTheOriginalSizeIsCaughtWhateverItsBlocksLongestItem) {
    struct Case {
        const char* what;
        unsigned literals;
        unsigned length;
        std::size_t blocks;
    };
    for (const Case& c : {Case{"3-byte matches", 400, 3, 1}, Case{"18-byte matches", 400, 18, 1},
                          Case{"256-byte matches", 400, 256, 1},
                          Case{"a block of literals, then one of 256-byte matches", 15000, 256, 2}}) {
        SCOPED_TRACE(c.what);
        Bytes data;
        const Bytes stream = run_block_coder(literals_then_matches(c.literals, 40, c.length, data));
        const StreamTrace trace = read_lh5_stream(stream, data.size());
        ASSERT_EQ(trace.error, "");
        ASSERT_EQ(trace.blocks.size(), c.blocks);
        auto decoder = std::make_unique<MemberDecoder>();
        const Decoded whole = decode_bytes(*decoder, member_around("-lh5-", stream, data));
        EXPECT_EQ(describe_member_check(whole.check), "ok");
        EXPECT_TRUE(whole.data == data);
        // The original size ends one byte before the 20th match of the 40 does.
        const Bytes shorter(data.begin(), data.end() - 20 * (c.length + 1) - 1);
        const Decoded cut = decode_bytes(*decoder, member_around("-lh5-", stream, shorter));
        EXPECT_EQ(describe_member_check(cut.check),
                  "more data than the original size of " + std::to_string(shorter.size()) + " bytes");
    }
}

// A match reaches back to the first byte of the data and no further, up to the farthest
// distance: the reach is tested while fewer bytes than that are decoded, and past them it
// cannot fail.
TEST(Lh5Decoder, AMatchReachesBackToTheFirstByteAndNoFurther) {
    struct Case {
        unsigned before;    // literals before the match
        unsigned distance;  // the match's distance
        bool sound;
    };
    for (const Case& c : {Case{8191, 8192, false}, Case{8192, 8192, true}, Case{8000, 8001, false},
                          Case{8000, 8000, true}, Case{20000, 8192, true}}) {
        SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.distance) + " back");
        Bytes data;
        std::vector<Item> items = literals_then_matches(c.before, 0, 3, data);
        items.push_back({253 + 5, c.distance - 1});
        for (unsigned n = 0; n < 5; ++n) data.push_back(c.sound ? data[data.size() - c.distance] : 'a');
        for (unsigned i = 0; i < 300; ++i) {
            items.push_back({'a' + i % 5, 0});
            data.push_back(static_cast<std::uint8_t>('a' + i % 5));
        }
        const Bytes stream = run_block_coder(items);
        auto decoder = std::make_unique<MemberDecoder>();
        const Decoded d = decode_bytes(*decoder, member_around("-lh5-", stream, data));
        if (c.sound) {
            EXPECT_EQ(describe_member_check(d.check), "ok");
            EXPECT_TRUE(d.data == data);
        } else {
            EXPECT_EQ(describe_member_check(d.check), "a match " + std::to_string(c.distance) + " bytes back at byte " +
                                                          std::to_string(c.before) + ", before the start of the data");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Comparison with the input, and the checks before insertion.
// ---------------------------------------------------------------------------------------------

struct CompareCase {
    const char* what;
    Bytes input;      // what the member is compared with
    MemberFault fault;
    std::uint64_t at;  // where the difference lies (Differs) or the input's length (InputLength)
};

TEST(MemberVerify, ComparisonFindsTheFirstDifferenceAndLengthChanges) {
    const Bytes original = word_text(20000, 3);
    Bytes changed = original;
    // Flipping the lowest bit is enough: the length stays the same and the offset reported must be
    // exactly 12345.
    changed[12345] ^= 1;
    Bytes shorter(original.begin(), original.end() - 1);
    Bytes longer = original;
    longer.push_back('x');
    const CompareCase cases[] = {
        {"same", original, MemberFault::None, 0},
        {"one byte changed", changed, MemberFault::Differs, 12345},
        {"input one byte shorter", shorter, MemberFault::InputLength, 19999},
        {"input one byte longer", longer, MemberFault::InputLength, 20001},
    };
    auto decoder = std::make_unique<MemberDecoder>();
    DriverBench bench;
    // The member is made once and stays in the staging file. Only OTHER.BIN is rewritten for each
    // case.
    bench.compress(original);
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file(bench.dir.file("OTHER.BIN"), c.input));
        File member = open_file(bench.dir.file(kStagingFileName), "rb");
        File input = open_file(bench.dir.file("OTHER.BIN"), "rb");
        const MemberCheck check = compare_member_with_input(*decoder, member, input);
        EXPECT_EQ(check.fault, c.fault);
        // The same member from memory gives the same answer.
        const Bytes bytes = read_file(bench.dir.file(kStagingFileName)).value_or(Bytes{});
        // The first comparison has read from `input`, so the second one gets a stream of its own
        // that starts at the beginning.
        File again = open_file(bench.dir.file("OTHER.BIN"), "rb");
        const MemberCheck from_memory = compare_member_bytes_with_input(*decoder, bytes.data(), bytes.size(), again);
        // Comparing the descriptions covers the numbers in the message as well as the kind of
        // fault.
        EXPECT_EQ(describe_member_check(from_memory), describe_member_check(check));
        if (c.fault == MemberFault::Differs) {
            // `found` and `expected` change meaning with the fault: for Differs the offset is in
            // `found`, for InputLength the input's length is in `expected`.
            EXPECT_EQ(check.found, c.at);
        } else if (c.fault == MemberFault::InputLength) {
            EXPECT_EQ(check.expected, c.at);
        }
    }
}

TEST(MemberVerify, StagedMemberIsComparedWithItsInput) {
    DriverBench bench;
    const Bytes made_of = word_text(5000, 8);
    const Bytes other = word_text(5000, 9);
    const auto first_difference = std::mismatch(made_of.begin(), made_of.end(), other.begin()).first - made_of.begin();
    bench.compress(made_of);
    ASSERT_TRUE(write_file(bench.dir.file("OTHER.BIN"), other));
    File staged = open_file(bench.dir.file(kStagingFileName), "rb");
    const InputComparison same = compare_staged_member(bench.compressor, staged, bench.dir.file("IN.BIN"));
    EXPECT_TRUE(same.input_opened && same.matches);
    EXPECT_EQ(std::ftell(staged.get()), 0);
    const InputComparison differs = compare_staged_member(bench.compressor, staged, bench.dir.file("OTHER.BIN"));
    EXPECT_TRUE(differs.input_opened);
    EXPECT_FALSE(differs.matches);
    EXPECT_EQ(describe_member_check(differs.check),
              "decoded data differs from the input at byte " + std::to_string(first_difference));
}

// The check of a module about to be placed: the member in memory, with the same findings as
// the check of the staging stream.
TEST(MemberVerify, ModuleBytesAreComparedLikeTheStagedMember) {
    DriverBench bench;
    const Bytes made_of = word_text(5000, 8);
    Bytes other = made_of;
    other.pop_back();
    bench.compress(made_of);
    ASSERT_TRUE(write_file(bench.dir.file("OTHER.BIN"), other));
    const Bytes module = read_file(bench.dir.file(kStagingFileName)).value_or(Bytes{});
    struct Case {
        const char* what;
        std::size_t size;       // of the module's bytes given
        const char* input;
        bool opened;
        bool matches;
        std::string reason;     // the start of the description of what was found
    };
    const Case cases[] = {
        {"its input", module.size(), "IN.BIN", true, true, "ok"},
        {"an input one byte shorter", module.size(), "OTHER.BIN", true, false, "decoded 5000 bytes, the input has 4999"},
        {"an input that is gone", module.size(), "GONE.BIN", false, false, ""},
        {"a member cut inside its data", module.size() / 2, "IN.BIN", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InputComparison found = compare_member_bytes(bench.compressor, module.data(), c.size, bench.dir.file(c.input));
        EXPECT_EQ(found.input_opened, c.opened);
        EXPECT_EQ(found.matches, c.matches);
        const std::string reason = describe_member_check(found.check);
        if (c.opened) {
            EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        }
    }
}

TEST(MemberVerify, DamagedReadyMemberIsFoundWithItsReason) {
    DriverBench bench;
    Bytes member = text_member();
    ASSERT_TRUE(write_file(bench.dir.file("GOOD.LZH"), member));
    member[1] ^= 1;
    ASSERT_TRUE(write_file(bench.dir.file("BAD.LZH"), member));
    MemberHeader header;
    File good = open_file(bench.dir.file("GOOD.LZH"), "rb");
    EXPECT_EQ(check_ready_member(bench.compressor, good, header).fault, MemberFault::None);
    EXPECT_EQ(std::ftell(good.get()), 0);
    File bad = open_file(bench.dir.file("BAD.LZH"), "rb");
    const MemberCheck check = check_ready_member(bench.compressor, bad, header);
    EXPECT_EQ(check.fault, MemberFault::HeaderChecksum);
    EXPECT_EQ(describe_member_check(check).rfind("header checksum ", 0), 0u) << describe_member_check(check);
}

}  // namespace
