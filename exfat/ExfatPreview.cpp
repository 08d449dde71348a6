// Preview of a deleted exFAT file from its first cluster.
#include "exfat/ExfatPreview.h"
#include "volume/PreviewText.h"
#include "volume/Unit0.h"

#include <algorithm>

namespace exfat {

// Only the first cluster is looked at: `shown` caps the preview at one cluster, and `readable`
// stops the read at the valid data length. The read buffer is rounded up to whole sectors because
// reads go by sector, then cut or padded with zeros to `shown`. For example, a 10000-byte file
// with 4096-byte clusters, 1000 valid bytes and 512-byte sectors gives shown 4096, readable 1000
// and a 1024-byte read.
PreviewResult PreviewFoundFile(const Volume& volume, const FoundFile& file) {
    PreviewResult result;
    const EntrySet& set = file.Set;
    if (file.IsFolder() || set.dataLength == 0 || !volume.IsDataCluster(set.firstCluster))
        return result;
    const std::uint64_t shown = std::min(set.dataLength, volume.ClusterBytes());
    const std::uint64_t readable = std::min(shown, set.validDataLength);
    const auto sectorBytes = static_cast<std::uint64_t>(Geometry.BytesPerSector);
    std::vector<std::uint8_t> bytes((readable + sectorBytes - 1) / sectorBytes * sectorBytes, 0);
    if (!bytes.empty())
        ReadSectorsEach(volume.ClusterByte(set.firstCluster) / sectorBytes, bytes.data(),
                        bytes.size(), readable);
    bytes.resize(shown, 0);
    result.status = PreviewStatus::Done;
    result.text = PreviewBytesText(bytes, true);
    return result;
}

} // namespace exfat
