// Damaged volumes. An input is a list of edits to the sample's volume:
//
//     u8 variant | u8 first statement | u8 second statement | { u8 region | u16 spot | u8 kind | value } ...
//
// A region is the header, the FAT or one embedded file, and its spots are the bytes that hold something. So
// few edits fall on unused space, and a regression case keeps its meaning when files change their segments.

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <tuple>

#include "fuzz/input.h"
#include "fuzz/inspection.h"
#include "fuzz/sample.h"
#include "fuzz/targets.h"
#include "support/volume_checker.h"

namespace quenlo::fuzz {
namespace {

constexpr size_t kHeaderSize = 1024;
constexpr size_t kSegmentSize = 1024;

/// Offsets in the volume.
using Region = std::vector<size_t>;

/// Drops the offsets that lie deep in a run of equal bytes.
Region SpotsOf(const Region& offsets, const std::string& volume) {
    constexpr size_t kMargin = 12;
    Region spots;
    size_t runLength = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        // Runs are counted along `offsets`, not along the volume, so one goes on across a file's
        // scattered segments. Of 20 equal bytes the first twelve stay, at lengths 0 to 11, and the
        // other eight go. The first offset always stays, so the result is empty only if `offsets`
        // is.
        runLength = i > 0 && volume[offsets[i]] == volume[offsets[i - 1]] ? runLength + 1 : 0;
        if (runLength < kMargin)
            spots.push_back(offsets[i]);
    }
    return spots;
}

Region Run(size_t first, size_t count) {
    Region offsets(count);
    std::iota(offsets.begin(), offsets.end(), first);
    return offsets;
}

std::vector<Region> FindRegions(const Sandbox& sandbox, const std::string& volume) {
    CheckedVolume checked;
    sandbox.Run([&](const Object& /*database*/) {
        WriteWholeFile(Sandbox::kVolume, volume);
        checked = ReadVolume(Sandbox::kVolume);
    });
    // An input names a file by its place in this list, so the order must rest on what the file is,
    // not on where it lies in the volume.
    std::sort(checked.files.begin(), checked.files.end(), [](const CheckedFile& a, const CheckedFile& b) {
        return std::tie(a.owner, a.kind, a.subNumber) < std::tie(b.owner, b.kind, b.subNumber);
    });

    const size_t fatSize = volume.size() / kSegmentSize * sizeof(uint32_t);
    std::vector<Region> regions = {SpotsOf(Run(0, kHeaderSize), volume), Run(kHeaderSize, fatSize)};
    for (const CheckedFile& file : checked.files) {
        // An empty file gets one offset too, the start of its first segment, because `RunVolume`
        // divides by the size of the region.
        Region offsets(std::max<size_t>(file.content.size(), 1));
        // Segments are numbered from 1, right behind the header. With segments 5 and 3, byte 1030
        // lies in the second: 1024 + (3 - 1) * 1024 + 6 = 3078.
        for (size_t i = 0; i < offsets.size(); ++i)
            offsets[i] =
                kHeaderSize + (file.segments[i / kSegmentSize] - 1) * kSegmentSize + i % kSegmentSize;
        // A large file has more to go wrong, and is chosen more often.
        const Region spots = SpotsOf(offsets, volume);
        regions.insert(regions.end(), spots.size() > kSegmentSize / 4 ? 8 : 1, spots);
    }
    return regions;
}

void Edit(std::string& volume, size_t offset, Input& input) {
    static constexpr uint32_t kWords[] = {0,       1,          2,          0x7FFF,     0xFFFF,
                                          0x10000, 0x3FFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // Bytes that would go past the end are dropped, so an edit never changes the volume's length
    // and the offsets of later edits stay valid.
    const auto overwrite = [&](std::string_view bytes) {
        bytes.copy(&volume[offset], volume.size() - offset);
    };

    switch (input.Byte() % 6) {
        case 0: overwrite(input.Take(1)); break;
        case 1: overwrite(input.Take(input.Byte() % 16)); break;
        // The shift binds tighter than the xor: an input byte of 10 gives bit 2, and 0x41 becomes
        // 0x45.
        case 2: volume[offset] = static_cast<char>(volume[offset] ^ 1 << input.Byte() % 8); break;
        case 3: volume[offset] = static_cast<char>(volume[offset] + input.Byte() % 8 - 4); break;
        case 4: overwrite(std::string(input.Byte() % 16, '\0')); break;
        default:
            const uint32_t word = input.Pick(kWords);
            overwrite({reinterpret_cast<const char*>(&word), sizeof word});
    }
}

/// Reads, searches, changes and checks all that can still be reached.
void Use(const Object& database, std::array<std::string_view, 2> statements) {
    static constexpr std::string_view kSearches[] = {
        "SELECT pic FROM item WHERE l > 0 OR d < 1 OR st = apple OR tx = words OR vc LIKE 'a' ORDER BY l",
        "SELECT id FROM word WHERE w >= k2 OR u <> u3 ORDER BY w DESC, u",
        "SELECT name, l, u FROM owner, item, word WHERE owner.id < 3 AND word.RecID < 4 ORDER BY name",
    };
    static constexpr std::string_view kChanges[] = {
        "INSERT INTO item (own, l, st, vc, vb, bl, tx) VALUES (1, 1, apple, :2, :1, :2, 'more words')",
        "UPDATE item SET d = 2, vc = :1, bl = :1, tx = :2 WHERE RecID = 5",
        "INSERT INTO word VALUES (k1, new, 1, 1)",
        "DELETE FROM word WHERE RecID < 4",
    };
    const Object binds = standin::StringArray({"12", std::string(400, 'x')});

    ReadTables(database);
    for (const std::string_view query : kSearches)
        ReadRows(database.Call<Object>("SqlSelect", query));
    database.Call("SqlExecute", "DIAGNOSE DATABASE");
    // The two chosen statements run before and after the fixed changes, so they can meet the
    // damage in different states. Errors are not looked at, since damage may make any call fail.
    database.Call("SqlExecute", statements[0], binds);
    for (const std::string_view statement : kChanges)
        database.Call("SqlExecute", statement, binds);
    database.Call("SqlExecute", statements[1], binds);
    database.Call("Close");
}

void RunVolume(const Sandbox& sandbox, std::string_view bytes) {
    constexpr uint8_t kBigEndian = 0x01;
    constexpr uint8_t kReadOnly = 0x0E;
    constexpr uint8_t kCutShort = 0xF0;
    static std::array<std::vector<Region>, 2> regionsOfKind;

    Input input(bytes);
    const uint8_t variant = input.Byte();
    // All the bits of a mask must be set, which makes the wide ones rare: `kReadOnly` holds for
    // one variant in eight, `kCutShort` for one in sixteen. 0x0F is big-endian and read-only, 0x06
    // is neither.
    const auto has = [&](uint8_t bits) { return (variant & bits) == bits; };
    const SampleKind kind = has(kBigEndian) ? SampleKind::kBigEndian : SampleKind::kLittleEndian;
    const auto statements = SampleStatements();
    const std::array chosen = {input.Pick(statements), input.Pick(statements)};

    std::string volume = SampleVolume(sandbox, kind);
    std::vector<Region>& regions = regionsOfKind[static_cast<size_t>(kind)];
    // Worked out once per kind and kept for later runs. `FindRegions` calls `Sandbox::Run` itself,
    // so this must stay outside the run below, whose engine it would stop and whose folder it
    // would empty.
    if (regions.empty())
        regions = FindRegions(sandbox, volume);

    // Without edits the cut below keeps the whole volume; otherwise it falls at the last edit's
    // offset and takes that edit with it.
    size_t offset = volume.size();
    while (!input.AtEnd()) {
        const Region& region = input.Pick(regions);
        offset = region[input.Number(2) % region.size()];
        Edit(volume, offset, input);
    }
    if (has(kCutShort))
        volume.resize(offset);

    sandbox.Run([&](const Object& database) {
        WriteWholeFile(Sandbox::kVolume, volume);
        // This must follow the writing. Read permission is enough for `Stop`, which opens the file
        // to test its lock; deleting it depends on the folder's permissions.
        if (has(kReadOnly))
            std::filesystem::permissions(Sandbox::kVolume, std::filesystem::perms::owner_read);
        if (Open(database))
            Use(database, chosen);
    });
}

// Makes 86 seeds of one edit each, alternating between the two byte orders. For n = 9 the bytes
// are 1, 9, 2, 9, 0, 0, 0, 9: big-endian, 9 and 2 to pick the statements, 9 to pick the region,
// spot 0, kind 0, new value 9.
Seeds VolumeSeeds(const Sandbox& /*sandbox*/) {
    Seeds seeds;
    for (int n = 0; n < 256; n += 3) {
        const auto byte = static_cast<char>(n);
        seeds.push_back({static_cast<char>(n % 2), byte, static_cast<char>(n / 4), byte, 0, 0, 0, byte});
    }
    return seeds;
}

}  // namespace

const Target kVolumeTarget = {"volume", RunVolume, VolumeSeeds};

}  // namespace quenlo::fuzz
