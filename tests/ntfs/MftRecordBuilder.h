// Builds MFT records byte by byte for the decoder and scan tests, protected by the update
// sequence as the file system writes them; damage is added by the tests afterwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ntfs_test {

// Little-endian writes into a byte vector.
template <class Bytes> void Put(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
    // The value is written least significant byte first. For example, Put(b, 4, 0x30, 2) stores
    // 0x30 then 0x00. bytes.at throws if the write runs past the end.
    for (int i = 0; i < width; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Attributes are appended one after another from m_next. Build and Plain then add the end marker,
// and Build also adds the update sequence protection.
class RecordBuilder {
public:
    static constexpr std::uint16_t kUsaOffset = 0x30;
    static constexpr std::uint16_t kCheckValue = 0x0A0B;

    explicit RecordBuilder(std::uint8_t flags, std::uint32_t recordBytes = 1024,
                           std::uint16_t sequence = 1)
        : m_bytes(recordBytes, 0) {
        m_bytes[0] = 'F';
        m_bytes[1] = 'I';
        m_bytes[2] = 'L';
        m_bytes[3] = 'E';
        // One check value plus one saved pair per 512-byte stride: 1024 bytes give a count of 3.
        const auto count = static_cast<std::uint16_t>(recordBytes / 512 + 1);
        Put(m_bytes, 0x04, kUsaOffset, 2);
        Put(m_bytes, 0x06, count, 2);
        Put(m_bytes, 0x10, sequence, 2);
        Put(m_bytes, 0x12, 1, 2);
        // The first attribute starts after the array, rounded up to 8. For 1024 bytes, 0x30 + 6 =
        // 0x36, which rounds to 0x38.
        m_next = (kUsaOffset + 2u * count + 7u) & ~7u;
        Put(m_bytes, 0x14, m_next, 2);
        // The tests pass 0 for deleted files, 1 for live files and 3 for live folders.
        Put(m_bytes, 0x16, flags, 2);
        Put(m_bytes, 0x1C, recordBytes, 4);
    }

    RecordBuilder& StandardInformation(std::uint64_t creationFileTime,
                                       std::uint64_t changeFileTime = 0) {
        // The creation time is written at offset 0 and the change time at 0x10. The rest of the 48
        // bytes stay zero.
        std::vector<std::uint8_t> value(48, 0);
        Put(value, 0, creationFileTime, 8);
        Put(value, 0x10, changeFileTime, 8);
        return Resident(0x10, value);
    }

    RecordBuilder& FileName(std::uint64_t parent, const std::u16string& name,
                            std::uint8_t nameSpace = 1, std::uint64_t creationFileTime = 0) {
        // The value is a 0x42-byte fixed part followed by the UTF-16 name. The parent is a 6-byte
        // record number with no sequence, and byte 0x40 holds the name's length in characters.
        std::vector<std::uint8_t> value(0x42 + 2 * name.size(), 0);
        Put(value, 0x00, parent, 6);
        Put(value, 0x08, creationFileTime, 8);
        value[0x40] = static_cast<std::uint8_t>(name.size());
        value[0x41] = nameSpace;
        for (std::size_t i = 0; i < name.size(); ++i)
            Put(value, 0x42 + 2 * i, name[i], 2);
        return Resident(0x30, value);
    }

    RecordBuilder& ResidentData(const std::vector<std::uint8_t>& value,
                                const std::u16string& stream = {}) {
        return Resident(0x80, value, stream);
    }

    // An extension record: it holds attributes of the base record `base`.
    RecordBuilder& BaseRecord(std::uint64_t base) {
        // The base record goes in 6 bytes at 0x20, with its sequence left zero.
        Put(m_bytes, 0x20, base, 6);
        return *this;
    }

    struct ListEntry {
        std::uint32_t type;
        std::uint64_t record;
        std::uint64_t startVcn = 0;
    };
    RecordBuilder& AttributeList(const std::vector<ListEntry>& entries) {
        // Each entry takes a fixed 0x20 bytes, and that length is also written into the entry.
        std::vector<std::uint8_t> value(entries.size() * 0x20, 0);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t at = i * 0x20;
            Put(value, at + 0x00, entries[i].type, 4);
            Put(value, at + 0x04, 0x20, 2);
            value[at + 0x07] = 0x1A;
            Put(value, at + 0x08, entries[i].startVcn, 8);
            // The record number fills the low 48 bits, and sequence 1 goes above them, matching
            // the constructor's default sequence.
            Put(value, at + 0x10, entries[i].record | std::uint64_t{1} << 48, 8);
        }
        return Resident(0x20, value);
    }

    RecordBuilder& NonResidentData(std::uint64_t sizeBytes, const std::vector<std::uint8_t>& runs,
                                   const std::u16string& stream = {}, std::uint16_t flags = 0,
                                   std::uint8_t compressionUnit = 0, std::uint64_t lowestVcn = 0) {
        const std::size_t nameOffset = 0x40;
        // The header is 0x40 bytes, then comes the name, then the runs, each rounded up to 8. With
        // no name and 4 run bytes, runOffset = 0x40 and length = 0x48.
        const std::size_t runOffset = (nameOffset + 2 * stream.size() + 7) & ~std::size_t{7};
        const std::size_t length = (runOffset + runs.size() + 7) & ~std::size_t{7};
        const std::size_t at = Reserve(length);
        Put(m_bytes, at + 0x00, 0x80, 4);
        Put(m_bytes, at + 0x04, length, 4);
        m_bytes[at + 0x08] = 1;
        m_bytes[at + 0x09] = static_cast<std::uint8_t>(stream.size());
        Put(m_bytes, at + 0x0A, nameOffset, 2);
        Put(m_bytes, at + 0x0C, flags, 2);
        Put(m_bytes, at + 0x20, runOffset, 2);
        Put(m_bytes, at + 0x10, lowestVcn, 8);
        m_bytes[at + 0x22] = compressionUnit;
        // The allocated, data and initialized sizes are all set to sizeBytes.
        Put(m_bytes, at + 0x28, sizeBytes, 8);
        Put(m_bytes, at + 0x30, sizeBytes, 8);
        Put(m_bytes, at + 0x38, sizeBytes, 8);
        for (std::size_t i = 0; i < stream.size(); ++i)
            Put(m_bytes, at + nameOffset + 2 * i, stream[i], 2);
        std::copy(runs.begin(), runs.end(),
                  m_bytes.begin() + static_cast<std::ptrdiff_t>(at + runOffset));
        return *this;
    }

    // Its value is 48 zero bytes named "$I30"; the tests add it to records that are to be read as
    // folders.
    RecordBuilder& IndexRoot() { return Resident(0x90, std::vector<std::uint8_t>(48, 0), u"$I30"); }

    // Position the next attribute will take (tests damage attributes there).
    std::size_t NextAttribute() const { return m_next; }

    // The record as written to disk: end marker, then the update sequence applied in reverse
    // (the last two bytes of each 512-byte stride saved in the array, the check value put there).
    std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> record = m_bytes;
        // The end marker goes where the next attribute would start, and the bytes in use, m_next +
        // 8, go at 0x18.
        Put(record, m_next, 0xFFFFFFFF, 4);
        Put(record, 0x18, m_next + 8, 4);
        Put(record, kUsaOffset, kCheckValue, 2);
        // For 1024 bytes there are strides 1 and 2. Bytes 510–511 and 1022–1023 move into the
        // array slots at 0x32 and 0x34, and 0x0A0B is written in their place.
        for (std::size_t stride = 1; stride <= record.size() / 512; ++stride) {
            const std::size_t end = stride * 512 - 2;
            record[kUsaOffset + 2 * stride] = record[end];
            record[kUsaOffset + 2 * stride + 1] = record[end + 1];
            Put(record, end, kCheckValue, 2);
        }
        return record;
    }

    // The record as it reads after the fixup.
    std::vector<std::uint8_t> Plain() const {
        // This matches Build's result with the fixup undone, for comparing against what a reader
        // restores.
        std::vector<std::uint8_t> record = m_bytes;
        Put(record, m_next, 0xFFFFFFFF, 4);
        Put(record, 0x18, m_next + 8, 4);
        return record;
    }

private:
    // Throws std::length_error when the attribute plus the 8-byte end marker would pass the
    // record's end.
    std::size_t Reserve(std::size_t length) {
        const std::size_t at = m_next;
        m_next += length;
        if (m_next + 8 > m_bytes.size())
            throw std::length_error("record full");
        return at;
    }

    RecordBuilder& Resident(std::uint32_t type, const std::vector<std::uint8_t>& value,
                            const std::u16string& name = {}) {
        const std::size_t nameOffset = 0x18;
        // The header is 0x18 bytes and the name follows it directly. With "$I30" and 48 value
        // bytes: valueOffset = 0x20 and length = 0x50.
        const std::size_t valueOffset = (nameOffset + 2 * name.size() + 7) & ~std::size_t{7};
        const std::size_t length = (valueOffset + value.size() + 7) & ~std::size_t{7};
        const std::size_t at = Reserve(length);
        Put(m_bytes, at + 0x00, type, 4);
        Put(m_bytes, at + 0x04, length, 4);
        m_bytes[at + 0x09] = static_cast<std::uint8_t>(name.size());
        Put(m_bytes, at + 0x0A, nameOffset, 2);
        Put(m_bytes, at + 0x10, value.size(), 4);
        Put(m_bytes, at + 0x14, valueOffset, 2);
        for (std::size_t i = 0; i < name.size(); ++i)
            Put(m_bytes, at + nameOffset + 2 * i, name[i], 2);
        std::copy(value.begin(), value.end(),
                  m_bytes.begin() + static_cast<std::ptrdiff_t>(at + valueOffset));
        return *this;
    }

    // The record without its end marker or fixup. Build and Plain copy it, so they can be called
    // any number of times.
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_next = 0;
};

} // namespace ntfs_test
