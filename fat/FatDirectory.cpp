// Directory entry decoding, whole-directory reads, folder location and the deleted-entry scan.
#include "fat/FatDirectory.h"
#include "fat/FatLayout.h"
#include "fat/FatText.h"
#include "volume/Endian.h"
#include "volume/HostNames.h"
#include "volume/IniTable.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <unordered_set>

using namespace fat_layout;

namespace {

// A long name has at most 20 pieces of 13 units (255 characters and the terminator).
constexpr std::size_t kMaxLongNamePieces = 20;
// Consecutive clusters of a directory are read in one request of at most this size.
constexpr std::uint64_t kMaxDirectoryReadBytes = 1024 * 1024;

bool IsFat32() {
    return Geometry.FileSystemCode == 32;
}

// The systems show a short name part in lower case when its case flag says so; the deletion mark
// in front of a deleted name is no letter and stays as it is.
std::uint8_t ShownCase(std::uint8_t byte, bool lowerCase) {
    // Only the 26 letters 'A'..'Z' move, by adding 32; with the flag set, "README" reads "readme",
    // and any byte outside that range passes through unchanged.
    return lowerCase && byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + ('a' - 'A'))
                                                   : byte;
}

// Each base byte is case-shown, then passed through ConvertShortNameByte, then the whole is
// converted from Windows-1251; padding blanks are kept here, so callers trim where they need to.
std::string BaseNameText(std::span<const std::uint8_t> entry) {
    const bool lowerCase = Le8(entry, kCaseFlagsOffset) & kLowerCaseBase;
    std::array<std::uint8_t, kBaseNameBytes> base{};
    for (std::size_t i = 0; i < kBaseNameBytes; ++i)
        base[i] = ConvertShortNameByte(ShownCase(Le8(entry, kNameOffset + i), lowerCase));
    return Windows1251ToUtf8(base);
}

// Unlike the base, extension bytes skip ConvertShortNameByte; the padding is trimmed, so an
// all-blank extension gives an empty string.
std::string ExtensionText(std::span<const std::uint8_t> entry) {
    const bool lowerCase = Le8(entry, kCaseFlagsOffset) & kLowerCaseExtension;
    std::array<std::uint8_t, kExtensionBytes> extension{};
    for (std::size_t i = 0; i < kExtensionBytes; ++i)
        extension[i] = ShownCase(Le8(entry, kExtensionOffset + i), lowerCase);
    return TrimBlanks(Windows1251ToUtf8(extension));
}

// Folder names match as the systems match them: letter case aside.
bool SameFolderName(const std::string& a, const std::string& b) {
    // The exact compare settles the common case before any QString is built.
    return a == b || QString::compare(QString::fromStdString(a), QString::fromStdString(b),
                                      Qt::CaseInsensitive) == 0;
}

bool IsFixedRoot(std::uint64_t firstSector) {
    // Only off FAT32, and only for the sector equal to Geometry.StartDataSector, is a directory
    // read as the fixed root area instead of through clusters.
    return Geometry.FileSystemCode != 32 && firstSector == Geometry.StartDataSector;
}

std::uint64_t MaxDirectoryClusters() {
    // Clamping the cluster size to 1 keeps a zero or negative geometry from dividing by zero, and
    // the outer max makes the cap at least one cluster even when a cluster exceeds
    // kMaxDirectoryBytes.
    const auto bytesPerCluster = static_cast<std::uint64_t>(std::max(Geometry.BytesPerCluster, 1));
    return std::max<std::uint64_t>(kMaxDirectoryBytes / bytesPerCluster, 1);
}

// Appends one piece to `image`; a piece that cannot be read is left out, and the image is then
// incomplete.
void ReadPiece(const DirectoryImage::Piece& piece, DirectoryImage& image) {
    // The buffer grows before the read so ReadSectors fills it in place; on failure the growth is
    // undone, keeping `bytes` exactly the concatenation of `pieces`, which WriteDirectoryChanges
    // relies on when it walks offsets.
    const std::size_t offset = image.bytes.size();
    image.bytes.resize(offset + piece.lengthBytes);
    if (ReadSectors(piece.sector, image.bytes.data() + offset, piece.lengthBytes)) {
        image.pieces.push_back(piece);
        return;
    }
    image.bytes.resize(offset);
    image.complete = false;
}

// Reads `wanted` into `image`, one request per run of adjacent pieces. After a failed run each
// piece is read alone, so a bad sector costs only the entries of its own piece.
void ReadPieces(const std::vector<DirectoryImage::Piece>& wanted, DirectoryImage& image) {
    const auto bytesPerSector = static_cast<std::uint64_t>(Geometry.BytesPerSector);
    std::size_t first = 0;
    while (first < wanted.size()) {
        std::size_t end = first + 1;
        std::uint64_t runBytes = wanted[first].lengthBytes;
        // A run grows while the next piece starts right after the previous one and stays within 1
        // MiB. Example: 4096-byte pieces at sectors 100 and 108 with 512-byte sectors: 100 +
        // 4096/512 = 108, so both go in one 8192-byte request.
        while (end < wanted.size() &&
               wanted[end].sector ==
                   wanted[end - 1].sector + wanted[end - 1].lengthBytes / bytesPerSector &&
               runBytes + wanted[end].lengthBytes <= kMaxDirectoryReadBytes)
            runBytes += wanted[end++].lengthBytes;
        const std::size_t offset = image.bytes.size();
        image.bytes.resize(offset + runBytes);
        // The cast keeps the value: a run is at most 1 MiB, or a single piece whose length is
        // already 32-bit.
        if (ReadSectors(wanted[first].sector, image.bytes.data() + offset,
                        static_cast<std::uint32_t>(runBytes))) {
            image.pieces.insert(image.pieces.end(), wanted.begin() + first, wanted.begin() + end);
        } else {
            // The failed run's bytes are dropped first, so each single-piece retry appends at the
            // offset that matches its place in `pieces`.
            image.bytes.resize(offset);
            for (std::size_t i = first; i < end; ++i)
                ReadPiece(wanted[i], image);
        }
        first = end;
    }
}

// Everything up to the first backslash (the drive part) is dropped and empty components are
// skipped: "C:\docs\\old\" gives {"docs", "old"}, while "C:\" or "C:" gives none, which
// LocateFolder takes as the root.
std::vector<std::string> SplitFolderPath(const std::string& path) {
    std::vector<std::string> components;
    const auto firstSlash = path.find('\\');
    if (firstSlash == std::string::npos)
        return components;
    std::size_t start = firstSlash + 1;
    while (start <= path.size()) {
        const auto slash = path.find('\\', start);
        const std::string component =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!component.empty())
            components.push_back(component);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return components;
}

} // namespace

// Later checks overwrite earlier text: the volume bit replaces "RHS", and the directory bit
// replaces both, so 0x11 (read-only plus directory) gives "Dir".
std::string AttributeText(std::uint8_t attributes) {
    std::string text;
    if (attributes & kAttrReadOnly)
        text += "R";
    if (attributes & kAttrHidden)
        text += "H";
    if (attributes & kAttrSystem)
        text += "S";
    if (attributes & kAttrVolume)
        text = "Vol";
    if (attributes & kAttrDirectory)
        text = "Dir";
    return text;
}

// Year is bits 9–15 added to kYearBase, month bits 5–8, day bits 0–4. Example: 0x5A21 (23073)
// gives year 45 past kYearBase, month 01, day 01.
std::string DateText(std::uint16_t dateWord) {
    return std::to_string((dateWord >> 9) + kYearBase) + "/" + ZeroPad((dateWord >> 5) & 15, 2) +
           "/" + ZeroPad(dateWord & 31, 2);
}

// Hour is bits 11–15 and minute bits 5–10; the two-second field in bits 0–4 is not shown.
std::string TimeText(std::uint16_t timeWord) {
    return ZeroPad(timeWord >> 11, 2) + ":" + ZeroPad((timeWord >> 5) & 63, 2);
}

// Example on FAT32: low word 0x0003 and high word 0x0001 give 0x10003 (65539); on other types the
// high word is not read.
std::uint64_t EntryFirstCluster(std::span<const std::uint8_t> entry, bool fat32) {
    std::uint64_t cluster = Le16(entry, kClusterLowOffset);
    if (fat32)
        cluster |= std::uint64_t(Le16(entry, kClusterHighOffset)) << 16;
    return cluster;
}

// Each entry gives one 13-unit piece gathered from its three name runs; once 20 pieces are held
// the oldest is dropped, while m_count keeps counting every entry, so Count can exceed the pieces
// kept.
void LongNameCollector::Add(std::span<const std::uint8_t> entry) {
    std::u16string piece;
    piece.reserve(kLongNameUnitsPerEntry);
    auto takeRun = [&](std::size_t offset, std::size_t units) {
        for (std::size_t i = 0; i < units; ++i)
            piece.push_back(static_cast<char16_t>(Le16(entry, offset + 2 * i)));
    };
    takeRun(kLongNameRun1Offset, kLongNameRun1Units);
    takeRun(kLongNameRun2Offset, kLongNameRun2Units);
    takeRun(kLongNameRun3Offset, kLongNameRun3Units);
    if (m_pieces.size() == kMaxLongNamePieces)
        m_pieces.erase(m_pieces.begin());
    m_pieces.push_back(std::move(piece));
    ++m_count;
}

void LongNameCollector::Clear() {
    m_pieces.clear();
    m_count = 0;
}

std::string LongNameCollector::Text() const {
    // The last piece of a name comes first on disk.
    std::u16string units;
    for (auto piece = m_pieces.rbegin(); piece != m_pieces.rend(); ++piece)
        units += *piece;
    return LongNameToText(units);
}

FoundFile DecodeDeletedEntry(std::span<const std::uint8_t> entry, const LongNameCollector& longName,
                             bool fat32) {
    FoundFile file;
    file.Attr = AttributeText(Le8(entry, kAttributeOffset));
    file.Date = DateText(Le16(entry, kDateOffset));
    file.Time = TimeText(Le16(entry, kTimeOffset));
    file.Size = Le32(entry, kSizeOffset);
    file.StartCluster = EntryFirstCluster(entry, fat32);
    file.LongName = longName.Text();
    const std::string base = BaseNameText(entry);
    file.Extension = ExtensionText(entry);
    if (!file.Extension.empty()) {
        // A long name that has no dot gets the short extension: long "report" with extension "TXT"
        // gives "report.TXT"; a long name that already has a dot is kept as it is.
        if (!file.LongName.empty() && file.LongName.find('.') == std::string::npos)
            file.LongName = TrimBlanks(file.LongName) + "." + file.Extension;
        file.ShortName = TrimBlanks(base) + "." + file.Extension;
        file.MaskName = file.ShortName;
    } else {
        file.ShortName = base;
        // Without an extension the ShortName is the decoded base as it is, and the trailing "."
        // gives the search masks an empty extension to test against.
        file.MaskName = base + ".";
    }
    file.Name = file.LongName.empty() ? file.ShortName : file.LongName;
    // This counts every long-name entry since the last short entry, including any beyond the 20
    // pieces kept for the text.
    file.LfnCount = longName.Count();
    return file;
}

void ScanDirectoryBuffer(std::span<const std::uint8_t> buffer, std::uint64_t firstSector,
                         bool fat32, const FoundFileConsumer& consumer) {
    LongNameCollector longName;
    for (std::size_t offset = 0; offset + kEntryBytes <= buffer.size(); offset += kEntryBytes) {
        const auto entry = buffer.subspan(offset, kEntryBytes);
        // The end mark is obeyed only after the first entry; a 0x00 name at offset 0 is scanned
        // past.
        if (offset > 0 && entry[kNameOffset] == kEndOfDirectory)
            break;
        // Long-name entries are recognised by the attribute byte alone, deleted or not, so the
        // removed name pieces in front of a deleted entry still reach DecodeDeletedEntry.
        if (entry[kAttributeOffset] == kAttrLongName) {
            longName.Add(entry);
        } else if (entry[kNameOffset] == kDeletedMark) {
            FoundFile file = DecodeDeletedEntry(entry, longName, fat32);
            file.DirSector = firstSector;
            file.EntryOffset = static_cast<std::uint32_t>(offset);
            consumer(file);
            // Clearing after every short entry, deleted or live, keeps pieces from one name from
            // attaching to the next entry.
            longName.Clear();
        } else {
            longName.Clear();
        }
    }
}

void DistinctNames::Reserve(const std::string& name) {
    m_reserved.insert(IniTable::FoldName(name));
}

std::string DistinctNames::Give(const std::string& name) {
    // The plain name checks only names already given, not the reserved set, because
    // GiveDistinctNames reserves every plain name and a reserved check would refuse them all.
    if (m_given.insert(IniTable::FoldName(name)).second)
        return name;
    // Numbers start at 2 and skip both reserved and given names. Example: rows "a.txt", "A.TXT",
    // "a (2).txt" are all reserved; "a.txt" keeps its name, "A.TXT" skips the reserved "A (2).TXT"
    // and gets "A (3).TXT", then "a (2).txt" keeps its own.
    for (int number = 2;; ++number) {
        std::string numbered = NumberedName(name, number);
        const std::string folded = IniTable::FoldName(numbered);
        if (!m_reserved.count(folded) && m_given.insert(folded).second)
            return numbered;
    }
}

void GiveDistinctNames(std::vector<FoundFile>& files) {
    DistinctNames names;
    for (const FoundFile& file : files)
        names.Reserve(file.Name);
    for (FoundFile& file : files)
        file.Name = names.Give(file.Name);
}

std::vector<LiveFolder> ListLiveFolders(std::span<const std::uint8_t> buffer, bool fat32,
                                        std::uint64_t lastCluster) {
    std::vector<LiveFolder> folders;
    LongNameCollector longName;
    for (std::size_t offset = 0; offset + kEntryBytes <= buffer.size(); offset += kEntryBytes) {
        const auto entry = buffer.subspan(offset, kEntryBytes);
        if (offset > 0 && entry[kNameOffset] == kEndOfDirectory)
            break;
        const std::uint8_t attributes = entry[kAttributeOffset];
        // The deletion mark is tested before the long-name attribute, so unlike
        // ScanDirectoryBuffer, deleted long-name pieces are dropped and never name a live folder.
        if (entry[kNameOffset] == kDeletedMark) {
            longName.Clear();
        } else if (attributes == kAttrLongName) {
            longName.Add(entry);
        } else if (!(attributes & kAttrDirectory) || Le32(entry, kSizeOffset) != 0) {
            longName.Clear();
        } else {
            std::string name = longName.Text();
            const bool fromLongName = !name.empty();
            longName.Clear();
            if (!fromLongName)
                name = BaseNameText(entry);
            name = TrimBlanks(name);
            if (name.empty() || name == "." || name == "..")
                continue;
            const std::string extension = ExtensionText(entry);
            // The extension is appended to a short name, and to a long name only when it has no
            // dot, matching the naming DecodeDeletedEntry gives deleted rows.
            if (!extension.empty() && (!fromLongName || name.find('.') == std::string::npos))
                name += "." + extension;
            const std::uint64_t cluster = EntryFirstCluster(entry, fat32);
            // A first cluster outside 2..lastCluster is passed over, so LocateFolder and the walk
            // never turn a damaged entry into a sector outside the data area.
            if (cluster >= kFirstDataCluster && cluster <= lastCluster)
                folders.push_back({std::move(name), cluster});
        }
    }
    return folders;
}

std::optional<DirectoryImage> ReadDirectory(std::uint64_t firstSector, bool singleCluster) {
    FatTable fat;
    return ReadDirectory(fat, firstSector, singleCluster);
}

std::optional<DirectoryImage> ReadDirectory(FatTable& fat, std::uint64_t firstSector,
                                            bool singleCluster) {
    DirectoryImage image;
    image.firstSector = firstSector;
    image.singleCluster = singleCluster;
    // A zero or negative sector or cluster size would make the piece lengths and sector steps
    // meaningless, so nothing is read.
    if (Geometry.BytesPerSector <= 0 || Geometry.SectorPerCluster <= 0)
        return std::nullopt;
    std::vector<DirectoryImage::Piece> wanted;
    if (IsFixedRoot(firstSector)) {
        const auto bytesPerSector = static_cast<std::uint32_t>(Geometry.BytesPerSector);
        // The fixed root is wanted one sector per piece, so a bad sector costs only that sector's
        // entries when ReadPieces retries alone.
        for (std::uint32_t i = 0; i < Geometry.RootDirSectors; ++i)
            wanted.push_back({firstSector + i, bytesPerSector});
    } else {
        const auto cluster = SectorToCluster(firstSector);
        // A first sector that is not a cluster start gives no image.
        if (!cluster)
            return std::nullopt;
        const std::vector<std::uint64_t> clusters =
            singleCluster ? std::vector<std::uint64_t>{*cluster}
                          : FollowChain(fat, *cluster, MaxDirectoryClusters());
        for (const std::uint64_t c : clusters)
            wanted.push_back(
                {ClusterToSector(c), static_cast<std::uint32_t>(Geometry.BytesPerCluster)});
    }
    ReadPieces(wanted, image);
    // No image only when pieces were wanted and none was read; an empty wanted list gives an
    // empty, complete image.
    if (image.pieces.empty() && !wanted.empty())
        return std::nullopt;
    return image;
}

DirectoryWrite WriteDirectoryChanges(const DirectoryImage& directory,
                                     std::span<const std::uint8_t> changed) {
    DirectoryWrite result;
    std::uint64_t total = 0;
    for (const auto& piece : directory.pieces)
        total += piece.lengthBytes;
    // `changed` must be the same length as the image read, or nothing is written and `done` stays
    // false.
    if (changed.size() != directory.bytes.size() || total > changed.size())
        return result;
    const auto differs = [&](std::size_t offset, const DirectoryImage::Piece& piece) {
        return std::memcmp(directory.bytes.data() + offset, changed.data() + offset,
                           piece.lengthBytes) != 0;
    };
    // The size of the whole change first, so a failure can say how much of it was written.
    std::size_t offset = 0;
    for (const auto& piece : directory.pieces) {
        if (differs(offset, piece))
            result.bytesChanged += piece.lengthBytes;
        offset += piece.lengthBytes;
    }
    offset = 0;
    for (const auto& piece : directory.pieces) {
        if (differs(offset, piece)) {
            // The first failing write ends the pass with `done` false and `bytesWritten` holding
            // only the pieces written before it; pieces whose bytes match are never written.
            if (!WriteSectors(piece.sector, changed.data() + offset, piece.lengthBytes))
                return result;
            result.bytesWritten += piece.lengthBytes;
        }
        offset += piece.lengthBytes;
    }
    result.done = true;
    return result;
}

std::optional<std::uint64_t> LocateFolder(const std::string& path) {
    FatTable fat;
    return LocateFolder(fat, path);
}

std::optional<std::uint64_t> LocateFolder(FatTable& fat, const std::string& path) {
    // On FAT32 the root lives in a cluster, so a root cluster outside the data area means no
    // folder can be found.
    if (Geometry.FileSystemCode == 32 && !IsDataCluster(Geometry.RootCluster))
        return std::nullopt;
    std::uint64_t sector = RootDirectorySector();
    // Each level reads the current directory whole through the same `fat` and moves to the first
    // live folder whose name matches; a path with no components returns the root sector.
    for (const std::string& component : SplitFolderPath(path)) {
        const auto directory = ReadDirectory(fat, sector);
        if (!directory)
            return std::nullopt;
        const auto folders = ListLiveFolders(directory->bytes, IsFat32(), LastDataCluster());
        const auto match = std::find_if(folders.begin(), folders.end(), [&](const LiveFolder& f) {
            return SameFolderName(f.name, component);
        });
        if (match == folders.end())
            return std::nullopt;
        sector = ClusterToSector(match->firstCluster);
    }
    return sector;
}

bool FolderExists(const std::string& path) {
    return LocateFolder(path).has_value();
}

void FindDeletedFiles(const std::string& path, const FoundFileConsumer& consumer) {
    FatTable fat;
    if (const auto sector = LocateFolder(fat, path))
        FindDeletedFilesAt(fat, *sector, consumer);
}

bool FindDeletedFilesAt(FatTable& fat, std::uint64_t firstSector,
                        const FoundFileConsumer& consumer) {
    const auto directory = ReadDirectory(fat, firstSector);
    if (!directory)
        return false;
    ScanDirectoryBuffer(directory->bytes, firstSector, IsFat32(), consumer);
    // What was read is scanned even when `complete` is false, so the consumer may already hold
    // rows when this returns false.
    return directory->complete;
}

std::string DescribeDamage(const FatVolumeDamage& damage) {
    std::string text;
    switch (damage.pastDeviceEnd) {
    case FatArea::Fats:
        text = "the volume is damaged: its FATs lie past the end of the device. ";
        break;
    case FatArea::RootDirectory:
        text = "the volume is damaged: its root directory lies past the end of the device. ";
        break;
    case FatArea::DataArea:
        text = "the volume is damaged: its data area lies past the end of the device (cut "
               "short?). ";
        break;
    case FatArea::None:
        break;
    }
    if (damage.fatUntrusted)
        text += "The FAT could not be trusted: no copy of it is sound, so restores take the "
                "clusters as they lie. ";
    for (const std::string& folder : damage.unreadableFolders)
        text += "The directory of " + folder + " cannot be read in full. ";
    if (damage.foldersTooDeep != 0)
        text +=
            std::to_string(damage.foldersTooDeep) + " folder(s) nested too deep were left out. ";
    // Each sentence ends in ". ", so dropping the last character leaves the text without a
    // trailing blank.
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string LiveFolderWalk::PathOf(std::size_t index) const {
    std::vector<std::size_t> chain;
    // The chain climbs parents until index 0. Example: folders[0] "C:\", folder 1 "docs" (parent
    // 0), folder 2 "old" (parent 1): chain 2, 1 gives "C:\" + "docs\" + "old\" = "C:\docs\old\".
    for (std::size_t i = index; i != 0; i = folders[i].parent)
        chain.push_back(i);
    std::string path = folders.empty() ? std::string() : folders[0].name;
    path.reserve(folders[index].pathBytes);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += folders[*it].name + "\\";
    return path;
}

LiveFolderWalk CollectLiveFolders(const std::string& start, const StepHooks& hooks) {
    FatTable fat;
    LiveFolderWalk walk;
    const auto startSector = LocateFolder(fat, start);
    if (!startSector)
        return walk;
    const std::string startPath = WithTrailingBackslash(start);
    walk.folders.push_back({0, startPath, *startSector, 0, startPath.size()});
    std::unordered_set<std::uint64_t> visited{*startSector};
    // The vector doubles as the queue: folders appended while walking are visited later in the
    // same loop, so the tree is walked level by level without recursion.
    for (std::size_t i = 0; i < walk.folders.size(); ++i) {
        if (!hooks.Step())
            break;
        // The total passed is the count known so far, which grows as deeper folders are found.
        hooks.Report(i, walk.folders.size(), walk.PathOf(i));
        const auto directory = ReadDirectory(fat, walk.folders[i].firstSector);
        // A directory that cannot be read is skipped without being counted in the walk's result.
        if (!directory)
            continue;
        for (auto& folder : ListLiveFolders(directory->bytes, IsFat32(), LastDataCluster())) {
            const std::uint64_t sector = ClusterToSector(folder.firstCluster);
            // Folders are told apart by first sector, so a folder linked back to an ancestor, or
            // linked twice, is entered once.
            if (!visited.insert(sector).second)
                continue;
            const std::size_t depth = walk.folders[i].depth + 1;
            // The extra byte is the backslash that follows each name in the section-form path.
            const std::size_t pathBytes = walk.folders[i].pathBytes + folder.name.size() + 1;
            // A folder over either limit is counted in tooDeep and not queued, so nothing below it
            // is walked or counted.
            if (depth > kMaxFolderDepth || pathBytes > kMaxFolderPathBytes) {
                ++walk.tooDeep;
                continue;
            }
            walk.folders.push_back({i, std::move(folder.name), sector, depth, pathBytes});
        }
    }
    return walk;
}

// Example: "C:" gives "C:\"; "C:\" is returned as given; an empty path gives "\".
std::string WithTrailingBackslash(const std::string& path) {
    if (!path.empty() && path.back() == '\\')
        return path;
    return path + "\\";
}
