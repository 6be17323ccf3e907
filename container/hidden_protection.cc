// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/hidden_protection.h"

#include <wx/intl.h>

#include <cstring>

#include "fat/protected_clusters.h"
#include "platform/host_file.h"
#include "platform/secure_buffer.h"
#include "volume/crypto_context.h"
#include "volume/hidden_header.h"
#include "volume/volume_header.h"
#include "volume/xts_volume.h"

namespace {

// The open just made has changed nothing, so closing it has nothing to lose.
bool FailProtection(Container& container, const wxString& message) {
  static_cast<void>(CloseContainer(container));
  container.errorText = message;
  return false;
}

// The first cluster of the open volume whose sectors reach byte `hiddenStart` of the host file
// or beyond, in *first. false when the hidden volume begins before the volume's first cluster
// (inside its boot sector, tables or fixed root folder), where nothing can keep writes away.
bool FirstOverlappingCluster(const FatPartition* p, uint64_t dataOffset, uint64_t hiddenStart,
                             uint64_t* first) {
  if (hiddenStart < dataOffset) return false;
  // Sector of the volume that holds the hidden volume's first byte.
  const uint64_t hiddenSector = (hiddenStart - dataOffset) / kSectorSize;
  if (hiddenSector < p->firstDataSector) return false;
  // Cluster c covers sectors firstDataSector + (c - 2) * spc ... firstDataSector + (c - 1) * spc
  // - 1; the first c whose last sector is at or past hiddenSector.
  const uint64_t spc = p->sectorsPerCluster;
  const uint64_t past = hiddenSector - p->firstDataSector + 1;
  *first = (past + spc - 1) / spc + 1;
  return true;
}

// Whether the keyfile rule of earlier versions of this program could have made another key from
// `password` than the standard rule (container/container.h).
bool EarlierRuleDiffers(const OpenOptions& options, const char* password) {
  return !options.keyfiles.empty() && password[0] != '\0';
}

// Where the hidden volume of an LRW-generation container begins, from its header, with the
// keyfiles the open was given.
bool FindLrwHiddenVolume(const Container& container, const OpenOptions& options, int64_t size,
                         const char* hiddenPassword, uint64_t* hiddenStart) {
  if (size < static_cast<int64_t>(kHeaderSize)) return false;
  SecureBuffer header(kHeaderSize);
  if (!ReadAt(container.fileHandle, HiddenHeaderPosition(static_cast<uint64_t>(size)),
              header.data(), kHeaderSize))
    return false;
  for (KeyfileRule rule : {KeyfileRule::kStandard, KeyfileRule::kEarlierXor}) {
    if (rule == KeyfileRule::kEarlierXor && !EarlierRuleDiffers(options, hiddenPassword)) break;
    SecureBuffer combined;
    wxString error;
    if (!CombinePassword(hiddenPassword, options, &combined, &error, rule)) return false;
    uint64_t hiddenSize = 0;
    if (ReadHiddenVolumeSize(header.data(), reinterpret_cast<const char*>(combined.data()),
                             combined.size(), &hiddenSize))
      return HiddenDataOffset(static_cast<uint64_t>(size), hiddenSize, hiddenStart);
  }
  return false;
}

// The same for an XTS-era container: the hidden header of the outer volume's format, with the
// keyfiles, PRF and PIM the open was given.
bool FindXtsHiddenVolume(const Container& container, const OpenOptions& options,
                         const char* hiddenPassword, uint64_t* hiddenStart) {
  XtsTrialOptions trials;
  trials.trueCrypt = container.xtsKeys->format == VolumeFormat::kTrueCrypt;
  trials.veraCrypt = container.xtsKeys->format == VolumeFormat::kVeraCrypt;
  trials.kdf = options.prf.empty() ? nullptr : FindHeaderKdf(options.prf.c_str());
  trials.pim = options.pim;
  trials.standard = false;
  trials.backup = options.backupHeader;
  trials.progress = options.progress;
  const int64_t size = FileSize(container.fileHandle);
  if (size < 0) return false;
  // The hidden volume may have been made with the keyfile rule of earlier versions of this
  // program, as its outer volume may (container/container.h).
  for (KeyfileRule rule : {KeyfileRule::kStandard, KeyfileRule::kEarlierXor}) {
    if (rule == KeyfileRule::kEarlierXor && !EarlierRuleDiffers(options, hiddenPassword)) break;
    SecureBuffer combined;
    wxString error;
    if (!CombinePassword(hiddenPassword, options, &combined, &error, rule)) return false;
    std::unique_ptr<XtsVolumeKeys> keys;
    std::string trialError;
    const XtsTrialResult result =
        TryXtsHeaders(container.fileHandle, static_cast<uint64_t>(size), combined.data(),
                      combined.size(), trials, &keys, &trialError);
    if (result == XtsTrialResult::kOpened) {
      *hiddenStart = keys->dataOffset;
      return true;
    }
    if (result != XtsTrialResult::kNoMatch) return false;
  }
  return false;
}

}  // namespace

bool OpenContainerProtected(Container& container, const std::string& path, const char* password,
                            const OpenOptions& options, const char* hiddenPassword) {
  if (!OpenContainer(container, path, password, options)) return false;
  if (hiddenPassword == nullptr) return true;
  if (IsHiddenVolume(container))
    return FailProtection(
        container,
        _("The password opens the hidden volume itself; protection is for the outer volume."));

  const int64_t size = FileSize(container.fileHandle);
  uint64_t hiddenStart = 0;
  const bool found = container.xtsKeys != nullptr
                         ? FindXtsHiddenVolume(container, options, hiddenPassword, &hiddenStart)
                         : FindLrwHiddenVolume(container, options, size, hiddenPassword, &hiddenStart);
  if (!found) {
    return FailProtection(container,
                          _("The password for hidden-volume protection opens no hidden volume."));
  }

  const FatPartition* p = container.partition;
  uint64_t first = 0;
  if (!FirstOverlappingCluster(p, VolumeDataOffset(container), hiddenStart, &first))
    return FailProtection(container, _("The hidden volume overlaps the outer volume's file "
                                       "system tables; it cannot be protected."));
  container.hiddenProtected = true;
  // Everything from the hidden volume's start to the end of the file belongs to it (its data,
  // then its header), so the range runs to the last cluster.
  const uint64_t last = uint64_t{p->clusterCount} + 1;
  if (first <= last) {
    container.protectedFirst = static_cast<uint32_t>(first);
    container.protectedLast = static_cast<uint32_t>(last);
  }
  ReapplyHiddenProtection(container);
  return true;
}

bool HiddenVolumeProtected(const Container& container) {
  return container.partition != nullptr && container.hiddenProtected;
}

uint64_t AllocatableClusters(const Container& container) {
  FatPartition* p = container.partition;
  if (p == nullptr) return 0;
  const uint32_t kept = CountProtectedFreeClusters(p);
  return p->liveFreeClusters > kept ? p->liveFreeClusters - kept : 0;
}

void ReapplyHiddenProtection(Container& container) {
  if (container.partition == nullptr || !container.hiddenProtected) return;
  if (container.protectedLast != 0)
    ProtectClusters(container.partition, container.protectedFirst, container.protectedLast);
}

wxString ProtectedSpaceText() {
  return _("Not enough space: the rest is protected for the hidden volume.");
}

wxString SpaceFailureText(const Container& container, FatError error, const wxString& usual) {
  return error == kFatNoSpace && HiddenVolumeProtected(container) ? ProtectedSpaceText() : usual;
}
