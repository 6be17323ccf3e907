// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/hidden_protection.h"

#include <errno.h>
#include <wx/intl.h>

#include <cstdint>
#include <cstring>

#include "platform/host_file.h"
#include "volume/sector_device.h"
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
  if (!ReadAt(container.file.get(), HiddenHeaderPosition(static_cast<uint64_t>(size)),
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
  const int64_t size = FileSize(container.file.get());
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
        TryXtsHeaders(container.file.get(), static_cast<uint64_t>(size), combined.data(),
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

  const int64_t size = FileSize(container.file.get());
  uint64_t hiddenStart = 0;
  const bool found = container.xtsKeys != nullptr
                         ? FindXtsHiddenVolume(container, options, hiddenPassword, &hiddenStart)
                         : FindLrwHiddenVolume(container, options, size, hiddenPassword, &hiddenStart);
  if (!found) {
    return FailProtection(container,
                          _("The password for hidden-volume protection opens no hidden volume."));
  }

  // Everything from the hidden volume's start to the end of the file belongs to it (its data,
  // then its header).
  const uint64_t dataOffset = VolumeDataOffset(container);
  if (hiddenStart < dataOffset ||
      !container.fileSystem->ProtectRange((hiddenStart - dataOffset) / kSectorSize, UINT64_MAX)
           .ok())
    return FailProtection(container, _("The hidden volume overlaps the outer volume's file "
                                       "system tables; it cannot be protected."));
  container.hiddenProtected = true;
  return true;
}

bool HiddenVolumeProtected(const Container& container) {
  return container.fileSystem != nullptr && container.hiddenProtected;
}

wxString ProtectedSpaceText() {
  return _("Not enough space: the rest is protected for the hidden volume.");
}

wxString SpaceFailureText(const Container& container, const FsStatus& status,
                          const wxString& usual) {
  return status.code() == ENOSPC && HiddenVolumeProtected(container) ? ProtectedSpaceText()
                                                                     : usual;
}
