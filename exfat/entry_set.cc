// SPDX-License-Identifier: GPL-3.0-or-later
#include "exfat/entry_set.h"

#include <cerrno>
#include <cstring>

#include "exfat/checksums.h"
#include "exfat/layout.h"
#include "exfat/le_fields.h"

namespace exfat {

// One file entry, one stream entry and the name entries, rounded up. At exFAT's 15 characters per
// entry, a name of 16 needs 2 + 2 = 4.
uint32_t SetEntriesFor(size_t nameLength) {
  return 2 + static_cast<uint32_t>((nameLength + kNameCharsPerEntry - 1) / kNameCharsPerEntry);
}

// Builds the result in a local Record and moves it out at the end, so *record is untouched on
// error. The caller must supply count whole entries at e.
Result DecodeSet(const uint8_t* e, uint32_t count, const UpcaseTable& upcase, Record* record) {
  // Comes before the checksum, which reads count entries. The file entry stores its number of
  // secondaries in one byte, so a set has at most 1 + 255.
  if (count < kMinSetEntries || count > 1 + 255) return Result(EIO, "A damaged entry set");
  if (Get16(e + kFileSetChecksum) != EntrySetChecksum(e, count)) {
    return Result(EIO, "An entry set does not match its checksum");
  }
  const uint8_t* s = e + kEntrySize;
  if (s[0] != kTypeStream) return Result(EIO, "An entry set lacks its stream extension");
  Record r;
  r.attributes = Get16(e + kFileAttributes);
  r.created = {Get32(e + kFileCreateTime), e[kFileCreate10ms], e[kFileCreateUtcOffset]};
  r.modified = {Get32(e + kFileModifyTime), e[kFileModify10ms], e[kFileModifyUtcOffset]};
  r.accessed = {Get32(e + kFileAccessTime), 0, e[kFileAccessUtcOffset]};
  r.streamFlags = s[kStreamFlags];
  r.validLength = Get64(s + kStreamValidDataLength);
  r.dataLength = Get64(s + kEntryDataLength);
  r.firstCluster = Get32(s + kEntryFirstCluster);
  uint32_t nameLength = s[kStreamNameLength];
  // This also bounds the name loop below: every name entry it reads lies within the count entries.
  if (nameLength == 0 || SetEntriesFor(nameLength) > count) {
    return Result(EIO, "An entry set's name does not fit its entries");
  }
  if (r.validLength > r.dataLength)
    return Result(EIO, "An entry set's valid length exceeds its size");
  uint32_t nameEntries = SetEntriesFor(nameLength) - 2;
  for (uint32_t i = 0; i < nameEntries; ++i) {
    const uint8_t* n = e + (2 + i) * kEntrySize;
    if (n[0] != kTypeName) return Result(EIO, "An entry set's name entries are missing");
    // The last name entry may be only partly used, so the stored length ends the name, not the
    // entry.
    for (uint32_t k = 0; k < kNameCharsPerEntry && r.name.size() < nameLength; ++k) {
      r.name.push_back(static_cast<char16_t>(Get16(n + kNameText + 2 * k)));
    }
  }
  std::u16string folded = upcase.Fold(r.name);
  // The hash is taken over the upper-cased name, so it depends on the volume's up-case table, as
  // in EncodeSet.
  if (NameHash(reinterpret_cast<const uint16_t*>(folded.data()), folded.size()) !=
      Get16(s + kStreamNameHash)) {
    return Result(EIO, "An entry set's name hash does not match its name");
  }
  // Entries behind the name are kept as raw bytes, so that EncodeSet can write them back
  // unchanged.
  const uint8_t* extra = e + (2 + nameEntries) * kEntrySize;
  r.extraEntries.assign(extra, e + count * kEntrySize);
  *record = std::move(r);
  return Result();
}

std::vector<uint8_t> EncodeSet(const Record& r, const UpcaseTable& upcase) {
  uint32_t nameEntries = SetEntriesFor(r.name.size()) - 2;
  // The extra bytes must be whole entries, as DecodeSet leaves them, and the total must stay
  // within 256 for the count byte below.
  uint32_t count = 2 + nameEntries + static_cast<uint32_t>(r.extraEntries.size() / kEntrySize);
  // Starting from zeros leaves every field not set below at 0, including the unused characters of
  // the last name entry.
  std::vector<uint8_t> bytes(size_t{count} * kEntrySize, 0);
  uint8_t* e = bytes.data();
  e[0] = kTypeFile;
  e[kFileSecondaryCount] = static_cast<uint8_t>(count - 1);
  Put16(e + kFileAttributes, r.attributes);
  Put32(e + kFileCreateTime, r.created.stamp);
  Put32(e + kFileModifyTime, r.modified.stamp);
  Put32(e + kFileAccessTime, r.accessed.stamp);
  e[kFileCreate10ms] = r.created.tenMs;
  e[kFileModify10ms] = r.modified.tenMs;
  e[kFileCreateUtcOffset] = r.created.utcOffset;
  e[kFileModifyUtcOffset] = r.modified.utcOffset;
  e[kFileAccessUtcOffset] = r.accessed.utcOffset;
  uint8_t* s = e + kEntrySize;
  s[0] = kTypeStream;
  s[kStreamFlags] = r.streamFlags;
  // The length is stored in one byte, so a name must have at most 255 characters.
  s[kStreamNameLength] = static_cast<uint8_t>(r.name.size());
  std::u16string folded = upcase.Fold(r.name);
  Put16(s + kStreamNameHash,
        NameHash(reinterpret_cast<const uint16_t*>(folded.data()), folded.size()));
  Put64(s + kStreamValidDataLength, r.validLength);
  Put32(s + kEntryFirstCluster, r.firstCluster);
  Put64(s + kEntryDataLength, r.dataLength);
  for (uint32_t i = 0; i < nameEntries; ++i) {
    uint8_t* n = e + (2 + i) * kEntrySize;
    n[0] = kTypeName;
    for (uint32_t k = 0; k < kNameCharsPerEntry; ++k) {
      size_t at = size_t{i} * kNameCharsPerEntry + k;
      if (at < r.name.size()) Put16(n + kNameText + 2 * k, r.name[at]);
    }
  }
  if (!r.extraEntries.empty()) {
    std::memcpy(e + (2 + nameEntries) * kEntrySize, r.extraEntries.data(), r.extraEntries.size());
  }
  // Has to be the last write, because the sum covers every other byte of the set.
  Put16(e + kFileSetChecksum, EntrySetChecksum(e, count));
  return bytes;
}

}  // namespace exfat
