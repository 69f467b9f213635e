// The state of one compression, shared by the member writer, the encoder and the bit writer,
// the counted input and output through which every byte of a member's input passes, and the
// record of a fatal error.
//
// A fatal error (no temporary file, a failed write, no memory) is recorded in the state rather
// than ending the program: the compression stops at the next check and the driver hands the
// message up to the run, which prints it, saves what earlier steps did and ends with status 1.
//
// A member's data CRC is the CRC-16 of its whole input. The running CRC is updated by every
// counted read (the encoder's input) and every counted write (the header and stored data);
// the `-lh5-` data bytes the bit writer emits are not counted and never enter it.
//
// A compression says nothing itself: what happens on its way (a piece of input taken in, a
// code repaired) goes to the listener the caller set, as it happens, and the caller shows it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "lzh/crc16.h"
#include "lzh/module_format.h"
#include "platform/files.h"

// What a compression tells its listener while it runs.
enum class CompressionEvent : std::uint8_t {
    InputSlid,      // the dictionary slid and took in up to 8192 more input bytes: a step of progress
    DepthRepaired,  // a Huffman code came out deeper than 16 bits: one unit of its excess depth removed
};

// Told of every event of a compression in the order they happen.
using CompressionListener = std::function<void(CompressionEvent)>;

// One compression: its files, counts, running CRC and header, created afresh for each input.
struct CompressionState {
    CompressionListener listener;        // told of each event as it happens; empty: nobody listens
    File input;                          // the input file, raw bytes
    File output;                         // the temporary member file, raw bytes
    std::uint32_t original_size = 0;     // input bytes read so far
    std::uint32_t compressed_size = 0;   // data bytes written so far
    bool overflow = false;               // set when the data would outgrow the input read so far
    std::uint16_t crc = 0;               // running CRC of counted reads and writes
    std::uint8_t header_size = 0;        // H: header bytes after the checksum byte
    std::array<std::uint8_t, kMemberLeadBytes + kLargestHeaderSize> header{};  // the member header, offsets 0 to H + 1
    std::uint16_t data_crc = 0;          // CRC-16 of the whole input
    std::uint16_t load_segment = 0;      // load address written at member offsets 17 to 18
    std::uint16_t load_offset = 0;       // load address written at member offsets 15 to 16
    bool seek_failed = false;            // a seek of the output failed: the member is not whole
    const char* fatal = nullptr;         // the first fatal error's message; null while there is none
    int fatal_error_number = 0;          // `errno` when the first fatal error was recorded
    int input_error = 0;                 // `errno` of the first read of the input that failed; 0: none
};

// Reads up to `count` input bytes, adds the number read to the original size and runs the
// bytes through the running CRC. End of file and read errors both show as a short count; a
// read error is kept in `input_error` too.
std::size_t read_counted(CompressionState& state, std::uint8_t* buffer, std::size_t count);

// Writes `count` bytes to the output; a short write is fatal ("Unable to write"). The bytes
// then enter the running CRC. Nothing is written once a fatal error has been recorded.
void write_counted(CompressionState& state, const std::uint8_t* buffer, std::size_t count);

// Tells the listener of `event`, when there is one.
inline void report(CompressionState& state, CompressionEvent event) {
    if (state.listener) state.listener(event);
}

// Records a fatal error of the compression; the first one's message is kept, and the system's
// reason (`errno`) with it. The caller stops its work and returns.
void fatal_error(CompressionState& state, const char* message);
