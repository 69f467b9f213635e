// Two images compared, module by module and region by region.
#include "image/compare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "image/chain.h"

namespace {

constexpr std::size_t kLargestCompared = 16u << 20;  // decoded data compared in memory, at most, per module
constexpr std::size_t kTailPiece = 0x10000;          // bytes read at a time past the bytes held

// The stored member of a module (header and data, without its end byte), as far as the bytes
// held reach.
std::span<const std::uint8_t> member_of(const ImageInspection& inspection, const InspectedModule& module) {
    const std::uint64_t length = member_data_offset(module.header) + std::uint64_t{module.header.compressed_size};
    if (module.bytes != nullptr) {
        return {module.bytes, static_cast<std::size_t>(std::min<std::uint64_t>(length, module.available))};
    }
    const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(module.file_offset, inspection.bytes.size()));
    const std::size_t held = inspection.bytes.size() - at;
    return {inspection.bytes.data() + at, static_cast<std::size_t>(std::min<std::uint64_t>(length, held))};
}

// Counts the bytes that differ between `a` (at file offset `a_origin`) and `b`: position by
// position over the shorter, and every byte the longer has more. The offsets are `a`'s.
struct Difference {
    std::uint64_t count = 0;  // bytes that differ
    std::uint64_t first = 0;  // offset of the first of them; meaningful when `count` is not 0
    std::uint64_t last = 0;   // ... and of the last
};

void count_differences(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint64_t a_origin,
                       Difference& difference) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) continue;
        if (difference.count == 0) difference.first = a_origin + i;
        difference.last = a_origin + i;
        ++difference.count;
    }
    const std::size_t more = std::max(a.size(), b.size()) - common;
    if (more > 0) {
        if (difference.count == 0) difference.first = a_origin + common;
        difference.last = a_origin + common + more - 1;
        difference.count += more;
    }
}

// Decodes a module into memory; nothing when its data is larger than is compared in memory or
// it does not decode.
std::optional<std::vector<std::uint8_t>> decoded(ImageInspection& inspection, const InspectedModule& module) {
    if (module.header.original_size > kLargestCompared) return std::nullopt;
    std::vector<std::uint8_t> data;
    data.reserve(module.header.original_size);
    const MemberCheck check = decode_inspected_module(inspection, module, [&data](const std::uint8_t* bytes, std::size_t n) {
        data.insert(data.end(), bytes, bytes + n);
        return true;
    });
    if (check.fault != MemberFault::None) return std::nullopt;
    return data;
}

// Whether the decoded data of two sound modules differs: by the sizes or the CRC where they tell
// it, else by the data itself (or, for data too large to hold, by the CRC alone).
bool data_differs(ImageInspection& a, const InspectedModule& x, ImageInspection& b, const InspectedModule& y) {
    if (x.header.original_size != y.header.original_size || x.header.data_crc != y.header.data_crc) return true;
    const std::optional<std::vector<std::uint8_t>> dx = decoded(a, x);
    const std::optional<std::vector<std::uint8_t>> dy = decoded(b, y);
    return dx && dy && *dx != *dy;
}

ModulePair compare_pair(ImageInspection& a, const InspectedModule& x, ImageInspection& b, const InspectedModule& y) {
    ModulePair pair;
    pair.half = x.half;
    pair.segment = x.header.load_segment;
    pair.first = &x;
    pair.second = &y;
    const std::span<const std::uint8_t> mx = member_of(a, x);
    const std::span<const std::uint8_t> my = member_of(b, y);
    if (mx.size() == my.size() && std::equal(mx.begin(), mx.end(), my.begin())) {
        pair.kind = PairKind::Same;
        return pair;
    }
    pair.kind = PairKind::Changed;
    ModuleChange& change = pair.change;
    const MemberHeader& hx = x.header;
    const MemberHeader& hy = y.header;
    change.name = hx.name != hy.name;
    change.method = hx.method_bytes != hy.method_bytes;
    change.load_offset = hx.load_offset != hy.load_offset;
    change.original_size = hx.original_size != hy.original_size;
    change.compressed_size = hx.compressed_size != hy.compressed_size;
    change.crc = hx.data_crc != hy.data_crc;
    if (x.check.fault == MemberFault::None && y.check.fault == MemberFault::None) change.data = data_differs(a, x, b, y);
    Difference difference;
    count_differences(mx, my, x.file_offset, difference);
    change.differing_bytes = difference.count;
    change.first_difference = difference.first;
    change.last_difference = difference.last;
    return pair;
}

ModulePair only_in(const InspectedModule& module, bool first) {
    ModulePair pair;
    pair.kind = first ? PairKind::OnlyInFirst : PairKind::OnlyInSecond;
    pair.half = module.half;
    pair.segment = module.header.load_segment;
    (first ? pair.first : pair.second) = &module;
    return pair;
}

std::vector<const InspectedModule*> modules_of_half(const ImageInspection& inspection, int half) {
    std::vector<const InspectedModule*> modules;
    for (const InspectedModule& module : inspection.modules) {
        if (module.half == half) modules.push_back(&module);
    }
    return modules;
}

// The pairs of one half (or of the system BIOS, half -1), in the first image's order and then
// the second's modules without a match; adds an order change when the matched ones stand
// otherwise in the second.
void match_half(ImageInspection& a, ImageInspection& b, int half, std::vector<ModulePair>& pairs,
                std::vector<OrderChange>* order) {
    const std::vector<const InspectedModule*> xs = modules_of_half(a, half);
    const std::vector<const InspectedModule*> ys = modules_of_half(b, half);
    std::vector<bool> taken(ys.size(), false);
    std::vector<std::size_t> matched_at;  // for each match, in the first's order, its place in the second
    OrderChange change;
    change.half = half;
    for (const InspectedModule* x : xs) {
        std::size_t found = ys.size();
        for (std::size_t j = 0; j < ys.size() && found == ys.size(); ++j) {
            if (!taken[j] && (half < 0 || ys[j]->header.load_segment == x->header.load_segment)) found = j;
        }
        if (found == ys.size()) {
            pairs.push_back(only_in(*x, true));
            continue;
        }
        taken[found] = true;
        matched_at.push_back(found);
        change.first.push_back(x->header.load_segment);
        pairs.push_back(compare_pair(a, *x, b, *ys[found]));
    }
    for (std::size_t j = 0; j < ys.size(); ++j) {
        if (!taken[j]) pairs.push_back(only_in(*ys[j], false));
    }
    if (order == nullptr || std::is_sorted(matched_at.begin(), matched_at.end())) return;
    std::vector<std::size_t> places = matched_at;
    std::sort(places.begin(), places.end());
    for (std::size_t place : places) change.second.push_back(ys[place]->header.load_segment);
    order->push_back(std::move(change));
}

std::vector<ModulePair> match(ImageInspection& a, ImageInspection& b, std::vector<OrderChange>* order) {
    std::vector<ModulePair> pairs;
    const int halves = static_cast<int>(std::max(a.halves.size(), b.halves.size()));
    for (int half = -1; half < halves; ++half) match_half(a, b, half, pairs, order);
    return pairs;
}

// A region of one image: its name, half and place.
struct Region {
    std::string name;         // as RegionComparison names it
    int half = -1;            // free space and what lies behind damage: its half; -1 otherwise
    std::uint64_t start = 0;  // file offset of its first byte
    std::uint64_t end = 0;    // file offset behind its last byte
};

// The regions of an image outside its module chains, but the other bytes.
std::vector<Region> regions_of(const ImageInspection& inspection) {
    std::vector<Region> regions;
    const ImageGeometry& geometry = inspection.geometry;
    if (geometry.marker_found) {
        const std::uint64_t top_end = std::uint64_t{geometry.image_base} + kSmallestImageSize;
        const std::uint64_t block = std::uint64_t{geometry.image_base} + kBankSize + decompression_block_offset(geometry);
        const std::uint64_t record = std::uint64_t{geometry.image_base} + kScanOffset + geometry.record_offset;
        const bool boot_block = geometry.record_found && record > block && record < top_end;
        if (block < top_end) regions.push_back({"decompression block", -1, block, boot_block ? record : top_end});
        if (boot_block) regions.push_back({"boot block", -1, record, top_end});
    }
    for (std::size_t i = 0; i < inspection.halves.size(); ++i) {
        const InspectedHalf& half = inspection.halves[i];
        const char* name = half.stop == ChainStop::Damaged ? "module area behind the damage" : "free space";
        if (half.chain_end < half.area_end) regions.push_back({name, static_cast<int>(i), half.chain_end, half.area_end});
    }
    return regions;
}

// Marks, for every byte the inspection holds, whether it belongs to a module or a region.
std::vector<bool> covered_bytes(const ImageInspection& inspection, const std::vector<Region>& regions) {
    std::vector<bool> covered(inspection.bytes.size(), false);
    auto cover = [&](std::uint64_t start, std::uint64_t end) {
        end = std::min<std::uint64_t>(end, covered.size());
        for (std::uint64_t at = start; at < end; ++at) covered[static_cast<std::size_t>(at)] = true;
    };
    for (const InspectedModule& module : inspection.modules) {
        std::uint64_t end = module.file_offset + module_length(module.header.header_size, module.header.compressed_size);
        if (module.half >= 0) end = std::min(end, inspection.halves[static_cast<std::size_t>(module.half)].area_end);
        cover(module.file_offset, end);
    }
    for (const Region& region : regions) cover(region.start, region.end);
    return covered;
}

std::span<const std::uint8_t> bytes_of(const ImageInspection& inspection, std::uint64_t start, std::uint64_t end) {
    const std::uint64_t size = inspection.bytes.size();
    start = std::min(start, size);
    end = std::min(std::max(end, start), size);
    return std::span<const std::uint8_t>(inspection.bytes).subspan(static_cast<std::size_t>(start),
                                                                    static_cast<std::size_t>(end - start));
}

// The bytes of a region that are not FFh (a region lies in the bytes held, 256 KB at most).
std::uint64_t unerased_in(std::span<const std::uint8_t> bytes) {
    return count_unerased(bytes, 0, static_cast<std::uint32_t>(bytes.size()));
}

// The other bytes of both images: those held that belong to no module and no region in either,
// compared position by position, and the files' bytes past those held.
RegionComparison other_bytes(const ImageInspection& a, const std::vector<bool>& covered_a, const ImageInspection& b,
                             const std::vector<bool>& covered_b) {
    RegionComparison other;
    other.name = "other bytes";
    other.first = {true, 0, a.geometry.file_size, 0};
    other.second = {true, 0, b.geometry.file_size, 0};
    Difference difference;
    const std::size_t common = std::min(a.bytes.size(), b.bytes.size());
    for (std::size_t at = 0; at < common; ++at) {
        if (covered_a[at] || covered_b[at] || a.bytes[at] == b.bytes[at]) continue;
        if (difference.count == 0) difference.first = at;
        difference.last = at;
        ++difference.count;
    }
    // Past the bytes held: the rest of both files, read where both are open.
    const std::uint64_t held = common;
    const std::uint64_t size_a = a.geometry.file_size;
    const std::uint64_t size_b = b.geometry.file_size;
    if (a.file != nullptr && b.file != nullptr && std::fseek(a.file.get(), static_cast<long>(held), SEEK_SET) == 0 &&
        std::fseek(b.file.get(), static_cast<long>(held), SEEK_SET) == 0) {
        std::vector<std::uint8_t> pa(kTailPiece), pb(kTailPiece);
        for (std::uint64_t at = held; at < std::min(size_a, size_b);) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kTailPiece, std::min(size_a, size_b) - at));
            const std::size_t got_a = std::fread(pa.data(), 1, want, a.file.get());
            const std::size_t got_b = std::fread(pb.data(), 1, want, b.file.get());
            const std::size_t got = std::min(got_a, got_b);
            if (got == 0) break;
            count_differences(std::span(pa).first(got), std::span(pb).first(got), at, difference);
            at += got;
        }
    }
    // The bytes one file has more than the other.
    if (size_a != size_b) {
        const std::uint64_t common_size = std::min(size_a, size_b);
        if (difference.count == 0) difference.first = common_size;
        difference.last = std::max(size_a, size_b) - 1;
        difference.count += std::max(size_a, size_b) - common_size;
    }
    other.differing_bytes = difference.count;
    other.first_difference = difference.first;
    other.last_difference = difference.last;
    return other;
}

std::vector<RegionComparison> compare_regions(const ImageInspection& a, const ImageInspection& b) {
    const std::vector<Region> ra = regions_of(a);
    const std::vector<Region> rb = regions_of(b);
    std::vector<RegionComparison> regions;
    auto find = [](const std::vector<Region>& list, const Region& key) -> const Region* {
        for (const Region& r : list) {
            if (r.name == key.name && r.half == key.half) return &r;
        }
        return nullptr;
    };
    auto add = [&](const Region* x, const Region* y) {
        RegionComparison region;
        region.name = x != nullptr ? x->name : y->name;
        region.half = x != nullptr ? x->half : y->half;
        if (x != nullptr) region.first = {true, x->start, x->end, unerased_in(bytes_of(a, x->start, x->end))};
        if (y != nullptr) region.second = {true, y->start, y->end, unerased_in(bytes_of(b, y->start, y->end))};
        Difference difference;
        if (x != nullptr && y != nullptr && x->half >= 0) {
            // The end of a chain moves with its modules: free space is compared at the offsets both
            // images have as free space, the rest being module bytes in the other one.
            const std::uint64_t start = std::max(x->start, y->start);
            const std::uint64_t end = std::max(start, std::min(x->end, y->end));
            count_differences(bytes_of(a, start, end), bytes_of(b, start, end), start, difference);
        } else {
            const std::span<const std::uint8_t> bx = x != nullptr ? bytes_of(a, x->start, x->end) : std::span<const std::uint8_t>();
            const std::span<const std::uint8_t> by = y != nullptr ? bytes_of(b, y->start, y->end) : std::span<const std::uint8_t>();
            count_differences(bx, by, x != nullptr ? x->start : y->start, difference);
        }
        region.differing_bytes = difference.count;
        region.first_difference = difference.first;
        region.last_difference = difference.last;
        regions.push_back(std::move(region));
    };
    for (const Region& x : ra) add(&x, find(rb, x));
    for (const Region& y : rb) {
        if (find(ra, y) == nullptr) add(nullptr, &y);
    }
    regions.push_back(other_bytes(a, covered_bytes(a, ra), b, covered_bytes(b, rb)));
    return regions;
}

std::vector<GeometryChange> compare_geometry(const ImageGeometry& a, const ImageGeometry& b) {
    std::vector<GeometryChange> changes;
    auto field = [&](const char* name, long long x, long long y) {
        if (x != y) changes.push_back({name, x, y});
    };
    field("file_size", static_cast<long long>(a.file_size), static_cast<long long>(b.file_size));
    field("image_base", a.image_base, b.image_base);
    field("decompression_marker", a.marker_found, b.marker_found);
    field("area_start", a.area_start, b.area_start);
    field("area_end", a.area_end, b.area_end);
    field("decompression_offset", decompression_block_offset(a), decompression_block_offset(b));
    field("boot_record_offset", a.record_found ? static_cast<long long>(a.record_offset) : -1,
          b.record_found ? static_cast<long long>(b.record_offset) : -1);
    return changes;
}

}  // namespace

bool images_differ(const ImageComparison& comparison) {
    const bool modules = std::any_of(comparison.modules.begin(), comparison.modules.end(),
                                     [](const ModulePair& pair) { return pair.kind != PairKind::Same; });
    const bool regions = std::any_of(comparison.regions.begin(), comparison.regions.end(),
                                     [](const RegionComparison& r) { return r.differing_bytes > 0; });
    return modules || regions || !comparison.geometry.empty() || !comparison.order.empty();
}

std::vector<ModulePair> match_modules(ImageInspection& first, ImageInspection& second) {
    return match(first, second, nullptr);
}

ImageComparison compare_images(ImageInspection& first, ImageInspection& second) {
    ImageComparison comparison;
    comparison.geometry = compare_geometry(first.geometry, second.geometry);
    comparison.modules = match(first, second, &comparison.order);
    comparison.regions = compare_regions(first, second);
    return comparison;
}
