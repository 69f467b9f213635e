// A read-only look at a whole image: every module of its module area with its header fields
// and the decoder's verdict, where each half's chain ends and why, and the room an insertion
// could still use. Nothing is written: the inspector holds the image's geometry and bytes
// (image/geometry.h), never an edit session (image/edit_session.h), so no window, no working
// copy and no write can come of it. It reads the file opened for reading only, under the shared
// lock of a reading run (platform/image_lock.h), so that it never reads an image while another
// run commits its edit; or it looks at bytes in memory alone.
//
// What it walks:
//
//   256 KB image   both 64 KB halves of the first 128 KB, each from its module-area start,
//                  with the module-area end of the geometry (10000h with the marker, 8000h
//                  without); the halves' chains are numbered on, as the listing numbers them
//   other images   the one bank the run's window would hold
//
// With the decompression-block marker the system BIOS module at the image base is module 0,
// decoded from the file like the others. Each half's chain is judged by the judgement the
// editing steps make (`judge_chain`, image/chain.h), which also says where and why it stops:
//
//   end of chain     bytes 7 and 8 of the next header position read FFh FFh: erased space
//   free space       a header position that is no module, blank or with only erased bytes
//                    behind it
//   area full        the walk limit: no header fits in the rest of the module area
//   damaged header   a header position that holds no sound module, with data behind it
//                    (`chain_damage_text`): no room for a header, a method that is neither
//                    "-lh5-" nor "-lh0-", a name past the half, a header size that does not
//                    fit the name, a module reaching past the area end
//
// Behind the end of a chain that is not damaged, it counts the bytes that are not erased and
// names the first module header among them: what the end test hides.
//
// Room: the largest module (member and its end byte, H + compressed size + 3) an insertion
// appending to that half would place, the space check at the chain's end (room_for_module,
// image/chain.h, which insertion applies):
// the end position p needs p + 20h < end - 20h, and a module of span s needs p + s < end, so
// the room is end - p - 1. A chain that stops at the area's end or at damage leaves no room.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/chain.h"
#include "image/geometry.h"
#include "image/image_file.h"
#include "lzh/lh5_decoder.h"

// One module as the inspector found it.
struct InspectedModule {
    int number = 0;                 // 0 for the system BIOS, 1, 2, ... along the chain of both halves
    int half = -1;                  // 0 or 1 for a chain module; -1 for the system BIOS
    std::uint64_t file_offset = 0;  // of the module's first header byte
    MemberHeader header;            // the header's fields, as far as they could be read
    MemberCheck check;              // the decoder's verdict: ok, or the fault (the header's alone
                                    // when the inspection did not decode the modules)
    const std::uint8_t* bytes = nullptr;  // the module in its half's bytes; null: read from the file
    std::size_t available = 0;      // bytes of the half from `bytes` to the module-area end
};

// One 64 KB half of the module area.
struct InspectedHalf {
    std::uint64_t area_start = 0;   // file offset where its chain begins
    std::uint64_t area_end = 0;     // file offset, exclusive, where its module area ends
    std::uint64_t chain_end = 0;    // file offset where its chain stops
    ChainStop stop = ChainStop::EndOfChain;  // why it stops there
    std::string damage;             // for Damaged, what is wrong with the header
    std::uint32_t room = 0;         // the largest module an insertion could append here
    std::uint32_t unerased_after_end = 0;  // not Damaged: bytes behind the chain end that are not FFh
    std::optional<std::uint64_t> header_after_end;  // file offset of the first module header among them
    std::string header_after_end_label;  // its method and name, as "-lh0- NCR.ROM"
    std::span<const std::uint8_t> bytes;  // the half: 64 KB of the inspection's bytes
};

// The whole look at one image. It keeps the image open for reading, and locked, until it goes,
// so that modules can be decoded again (to extract them) from the same file.
struct ImageInspection {
    std::string name;                  // the image name as given
    File file;                         // open for reading only, locked; null: bytes alone
    ImageGeometry geometry;            // where the module area lies
    ImageBytes bytes;                  // the file's first bytes (kGeometryReach at most)
    std::vector<InspectedHalf> halves;    // the halves of the module area walked: one, or two in a 256 KB image
    std::vector<InspectedModule> modules; // the system BIOS module (with the marker), then each half's, in order
    std::unique_ptr<MemberDecoder> decoder = std::make_unique<MemberDecoder>();  // decoder workspace
    // Set before the inspection: whether every module is decoded to judge it (the report of
    // --check), or only its header is read and judged, the data being left to the one reader
    // that decodes each module anyway and judges it then (--extract, which so decodes once).
    bool decode_modules = true;
    // Set before the inspection: where the data of each module goes as the inspection decodes
    // it (with `decode_modules`), after the place the module takes in `modules`, a piece at a
    // time; it never stops a decoding. Empty: nowhere. So a report that reads the modules' data
    // (the option ROMs of --check) has it from the one decoding that judges them.
    std::function<void(std::size_t module, const std::uint8_t* bytes, std::size_t count)> module_data;
};

// Whether the inspection found damage: a damaged chain or a module that does not decode.
bool image_is_damaged(const ImageInspection& inspection);

// Whether the image is undamaged and its geometry lets it be edited (`edit_refusal`).
bool image_is_sound(const ImageInspection& inspection);

// Opens the image `name` for reading, takes the shared lock and inspects it. Set-up messages
// (waiting for another run, a file that does not open or is too short) go to `console`. The
// image stays open and locked as long as the inspection.
SetupResult inspect_image(Console& console, const std::string& name, ImageInspection& inspection);

// Inspects `bytes` alone, the first bytes of an image of `file_size` bytes (bytes it lacks read
// as erased); false when the image is too short to be one.
bool inspect_image_bytes(ImageInspection& inspection, const std::string& name, std::span<const std::uint8_t> bytes,
                         std::uint64_t file_size);

// Decodes a module of the inspection again, handing its data to `sink`.
MemberCheck decode_inspected_module(ImageInspection& inspection, const InspectedModule& module, const DecodeSink& sink);
