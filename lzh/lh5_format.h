// The -lh5- bit stream, named once: the window, the match lengths, the three alphabets and the
// fields of a block's header, for every encoder and the decoder.
//
// A match stands for 3 to 256 bytes found 1 to 8192 bytes back; it is sent as its length and
// its position code, the distance minus 1, a 13-bit number. The data is a sequence of blocks,
// each with static Huffman codes of its own over three alphabets:
//
//   literal/length   510 symbols: 0-255 a literal byte, 256-509 a match of length symbol - 253
//   position class   14 symbols: the bit length of a position code (0 for code 0, c for codes
//                    from 2^(c-1) to 2^c - 1); the c - 1 bits below its top bit follow the
//                    class's code
//   code length      19 symbols, which send the literal/length code's lengths: 0 one zero
//                    length, 1 a run of 3 to 18 zeros (a 4-bit count follows), 2 a run of 20 or
//                    more (a 9-bit count follows), 3 to 18 a length of 1 to 16 (symbol - 2)
//
// A block begins with its item count (16 bits) and the three codes, each as its entry count
// and the lengths of its entries, or as 0 and the alphabet's only symbol in the count's width
// (the literal/length code's after a code-length code sent as 0 and 0): the code-length code
// with a 5-bit count and its lengths in the short form, the literal/length code with a 9-bit
// count and its lengths in the code-length code, the position-class code with a 4-bit count
// and the short form. The short form writes a length of up to 6 in 3 bits and a longer one k
// as 7 followed by k - 7 one bits and a zero (k - 4 ones and a zero in all); in the
// code-length code's table a 2-bit count after the third length tells how many of the next
// three lengths are zeros that are not written. Codes are canonical, at most 16 bits long; a
// symbol that is the only one of its alphabet costs no bits.
#pragma once

#include <cstddef>

// Window and matches.
inline constexpr unsigned kDictionaryBits = 13;                     // width of a position code
inline constexpr unsigned kDictionarySize = 1u << kDictionaryBits;  // 8192: the farthest a match reaches back
inline constexpr unsigned kMinMatchLength = 3;
inline constexpr unsigned kMaxMatchLength = 256;

// Alphabets.
inline constexpr unsigned kLiteralSymbols = 256;                                 // the literal bytes
inline constexpr unsigned kMatchSymbolBase = kLiteralSymbols - kMinMatchLength;  // a match's symbol is its length plus this
inline constexpr unsigned kLiteralLengthSymbols = kMatchSymbolBase + kMaxMatchLength + 1;  // 510
inline constexpr unsigned kPositionClasses = kDictionaryBits + 1;                // bit lengths 0 to 13
inline constexpr unsigned kMaxCodeLength = 16;                                   // the longest Huffman code
inline constexpr unsigned kLengthSymbolBase = 2;                                 // length k (1 to 16) is code-length symbol k + 2
inline constexpr unsigned kCodeLengthSymbols = kLengthSymbolBase + kMaxCodeLength + 1;  // 19

// The bits that follow the code of position class c: those of the position code below its top bit.
constexpr unsigned position_extra_bits(unsigned c) { return c > 1 ? c - 1 : 0; }

// Code-length symbols below the lengths: zero lengths, one or a run.
inline constexpr unsigned kZeroLengthSymbol = 0;    // one zero length
inline constexpr unsigned kShortZeroRunSymbol = 1;  // kShortZeroRunMin + a kShortZeroRunBits count of zero lengths
inline constexpr unsigned kLongZeroRunSymbol = 2;   // kLongZeroRunMin + a kLongZeroRunBits count of zero lengths
inline constexpr unsigned kShortZeroRunBits = 4;
inline constexpr unsigned kShortZeroRunMin = 3;
inline constexpr unsigned kShortZeroRunMax = kShortZeroRunMin + (1u << kShortZeroRunBits) - 1;  // 18
inline constexpr unsigned kLongZeroRunBits = 9;
inline constexpr unsigned kLongZeroRunMin = kShortZeroRunMax + 2;  // 20: a run of 19 is one zero and a run of 18

// Fields of a block's header.
inline constexpr unsigned kItemCountBits = 16;
inline constexpr unsigned kCodeLengthCountBits = 5;  // code-length table: count, or 0 and the only symbol
inline constexpr unsigned kLiteralCountBits = 9;     // literal/length table: count, or 0 and the only symbol
inline constexpr unsigned kPositionCountBits = 4;    // position-class table: count, or 0 and the only class
// The short form of a table's lengths.
inline constexpr unsigned kShortLengthBits = 3;
inline constexpr unsigned kShortLengthEscape = (1u << kShortLengthBits) - 1;  // 7: a length of 7 or more, in ones
// The code-length table's skip: after the length at index kSkipAfter - 1, a count in
// kSkipCountBits bits of zero lengths left out, up to index kSkipEnd.
inline constexpr unsigned kSkipAfter = 3;
inline constexpr unsigned kSkipCountBits = 2;
inline constexpr unsigned kSkipEnd = kSkipAfter + (1u << kSkipCountBits) - 1;  // 6

static_assert(kLiteralLengthSymbols == 510 && kPositionClasses == 14 && kCodeLengthSymbols == 19);
static_assert(kMaxMatchLength - kMinMatchLength < 256, "a match's length less the shortest fits a byte");
static_assert(kLengthSymbolBase == kLongZeroRunSymbol, "the lengths' symbols follow the zero-run symbols");
static_assert(kLongZeroRunMin + (1u << kLongZeroRunBits) - 1 >= kLiteralLengthSymbols, "a long run covers the alphabet");
static_assert(kCodeLengthSymbols < (1u << kCodeLengthCountBits), "the code-length count fits its field");
static_assert(kLiteralLengthSymbols < (1u << kLiteralCountBits), "the literal/length count fits its field");
static_assert(kPositionClasses < (1u << kPositionCountBits), "the position-class count fits its field");
static_assert(kShortLengthEscape < kMaxCodeLength, "the escape stands for lengths the ones complete");
static_assert(kSkipEnd < kCodeLengthSymbols, "the skipped lengths are within the table");
