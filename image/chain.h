// The module chain of one 64 KB bank, and the one judgement of it that every command makes:
// the listing, insertion, release and the inspector behind --check.
//
// Within one 64 KB bank the modules stand back to back from the module-area start, each an LZH
// member followed by one byte, so that the next module begins one module length later:
//
//     length = header size H (byte 0) + compressed size (bytes 7-10, all 32 bits) + 3
//
// (lzh/module_format.h). There is no directory. A 256 KB image has two such chains, one in
// each 64 KB of its first 128 KB; a walk that reaches the end of the first may move the window
// on to the second, and the window never moves back.
//
// The judgement walks a bank's bytes from the module-area start. At each header position, in
// this order:
//
//   no room for a header   the header's 32 fixed bytes would reach past the module-area end:
//                          damage (it happens only at the start, when the area is too small)
//   end of chain           bytes 7 and 8 both FFh, how erased space reads: the chain ends
//   a sound module header  its method is "-lh5-" or "-lh0-", its name lies in the bank, its
//                          header size is the name length + 25, and its whole length, worked
//                          out in full width (never cut to 16 bits), ends inside the module
//                          area: a module; the walk steps over its length
//   anything else          free space when the header's 32 bytes are blank (all 00h or all
//                          FFh) or every byte behind them up to the area end is FFh: the chain
//                          ends there; otherwise damage, with the first reason the header gives
//
// and after each module, the walk limit: no header begins in the last 32 bytes of the module
// area, so a cursor that reaches them ends the chain ("area full").
//
// So a chain ends only at erased bytes or at the area's end; a header that makes no sense,
// with data behind it, is damage, and an editing step never acts on a bank whose chain is
// damaged. Behind the end of a sound chain the judgement counts the bytes that are not FFh
// and looks for a module header among them: the end test is the format's own, but what it
// hides is reported (--check) and warned about when an insertion writes over it.
//
// The judgement reads nothing outside the bank it is given (`ChainBank`): the live window, or
// a copy of the other 64 KB, so that it runs on any bytes in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/module_format.h"

struct Console;

inline constexpr std::uint32_t kHeaderBytes = 0x20;  // fixed part of a module header the walks read
static_assert(kFieldName <= kHeaderBytes, "the fields the walks read lie in the fixed part");

// One bank of the module area as the judgement sees it.
struct ChainBank {
    std::span<const std::uint8_t> bytes;  // the bank, offset 0 first (64 KB)
    std::uint32_t area_start = 0;         // where the chain begins
    std::uint32_t area_end = 0;           // exclusive end of the module area in this bank
    std::uint32_t file_origin = 0;        // file offset of bytes[0], for messages
};

// Why a bank's chain stops where it does.
enum class ChainStop : std::uint8_t {
    EndOfChain,  // bytes 7 and 8 of the header position read FFh FFh
    FreeSpace,   // no module, and nothing behind it but erased bytes (or the header is blank)
    AreaFull,    // the walk limit: no header fits in the rest of the module area
    Damaged,     // a header position that holds no sound module, with data behind it
};

// What is wrong with the header where a chain is damaged.
enum class ChainDamage : std::uint8_t {
    None,
    NoRoomForHeader,  // the header's fixed bytes would reach past the module-area end
    Method,           // the method is neither "-lh5-" nor "-lh0-"
    NamePastBank,     // the name runs past the bank's last byte
    HeaderSize,       // the header size is not the name length + 25
    SpanPastAreaEnd,  // the module, in its full length, runs past the module-area end
};

// One module of a sound chain.
struct ChainModule {
    std::uint32_t offset = 0;  // bank offset of its first header byte
    std::uint32_t span = 0;    // its module length, which ends inside the module area
};

// The judgement of one bank.
struct ChainJudgement {
    std::vector<ChainModule> modules;  // the modules of the chain, in order
    ChainStop stop = ChainStop::EndOfChain;  // why the chain stops
    std::uint32_t end = 0;             // bank offset where it stops: the header position, or for
                                       // AreaFull the position behind the last module
    std::uint32_t last_span = 0;       // AreaFull: the length of the module stepped over last
    ChainDamage damage = ChainDamage::None;  // Damaged: the first reason the header gives
    std::uint32_t unerased = 0;        // not Damaged: bytes from `end` to the area end that are not FFh
    std::optional<std::uint32_t> header_after_end;  // not Damaged: bank offset of the first
                                       // module header at or behind `end` (bytes 2-6 a module
                                       // method, its fixed fields and name in the bank)
    std::uint32_t file_origin = 0;     // the bank's file origin, for messages
};

// Judges the chain of `bank`.
ChainJudgement judge_chain(const ChainBank& bank);

// The file offset where the chain stops.
inline std::uint32_t chain_end_file_offset(const ChainJudgement& chain) { return chain.file_origin + chain.end; }

// The first module of the chain whose load segment is `segment`, or null.
const ChainModule* find_module(const ChainJudgement& chain, std::span<const std::uint8_t> bytes, std::uint16_t segment);

// A damaged header whose fields and name lie in the bank and whose method is a module's (a
// header size that does not fit its name, a length past the area end): the listing and the
// inspector still show it, and the chain ends behind it.
bool shows_damaged_module(const ChainJudgement& chain);

// The first position from `from` up to `to` (exclusive) where a module header stands: bytes 2
// to 6 a module method, and its 32 fixed bytes and its name inside `bytes`.
std::optional<std::uint32_t> find_module_header(std::span<const std::uint8_t> bytes, std::uint32_t from, std::uint32_t to);

// The space check of a module placed at bank offset `position` of a module area that ends at
// `area_end`: its header must begin below the walk limit (position + 20h < area_end - 20h) and
// the module must end before the area does (position + span < area_end). The largest span it
// lets stand there, area_end - position - 1, or 0 where no module may begin.
std::uint32_t room_for_module(std::uint32_t position, std::uint32_t area_end);

// Bytes from `from` up to `to` (exclusive) that are not FFh.
std::uint32_t count_unerased(std::span<const std::uint8_t> bytes, std::uint32_t from, std::uint32_t to);

// The reason of a damage, as a phrase: "its span runs past the module-area end".
std::string_view chain_damage_text(ChainDamage damage);

// How a chain stop is named: "end of chain", "free space", "area full", "damaged header".
const char* chain_stop_text(ChainStop stop);

// The one message of a step that met a damaged chain, on standard error:
// "IMAGE: damaged module chain at file offset 1A000h: <reason>; <outcome>.\n"
void report_chain_damage(Console& console, const std::string& image_name, const ChainJudgement& chain,
                         std::string_view outcome);

// "-lh0- NCR.ROM": the method and the name of the module header at `at` in `bytes`, as the
// messages show them (control bytes as "?"). The header must lie in `bytes`, its name too.
std::string module_header_label(std::span<const std::uint8_t> bytes, std::uint32_t at);

// A name as stored, with control characters shown as "?" so that no byte of the image reaches
// the terminal as an escape sequence.
std::string printable_name(const std::uint8_t* bytes, std::size_t length);
