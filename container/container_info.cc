// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/container_info.h"

#include <wx/intl.h>

#include "container/hidden_protection.h"
#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/xts_volume.h"

namespace {

const char* const kCipherNames[kCipherKinds] = {"AES",     "Blowfish", "CAST-128",
                                                "Serpent", "Twofish",  "Triple DES"};
const char* const kHashTitles[kHashKinds] = {"RIPEMD-160", "SHA-1", "Whirlpool"};

const char* PrfTitle(HeaderKdf kdf) {
  switch (kdf) {
    case HeaderKdf::kSha512:
      return "SHA-512";
    case HeaderKdf::kSha256:
      return "SHA-256";
    case HeaderKdf::kWhirlpool:
      return "Whirlpool";
    case HeaderKdf::kRipemd160:
      return "RIPEMD-160";
    case HeaderKdf::kStreebog:
      return "Streebog";
    case HeaderKdf::kBlake2s:
      return "BLAKE2s-256";
    case HeaderKdf::kArgon2id:
      return "Argon2id";
  }
  return "?";
}

}  // namespace

bool DescribeContainer(Container& container, ContainerInfo* info) {
  const EngineGuard hold(container.engineLock);
  const CryptoContext* context = container.volumeKeys ? container.volumeKeys->get() : nullptr;
  const XtsVolumeKeys* xts = container.xtsKeys.get();
  if ((context == nullptr && xts == nullptr) || container.fileSystem == nullptr) {
    container.errorText = _("Does not appear to be a FAT partition.");
    return false;
  }
  info->hiddenVolume = IsHiddenVolume(container);
  info->hiddenProtected = HiddenVolumeProtected(container);
  info->systemEncryption = container.systemDrive;
  info->partition.clear();
  if (container.systemDrive) {
    DrivePartitionChoice choice;
    choice.number = container.partitionNumber;
    choice.firstSector = container.partitionFirstSector;
    choice.sectorCount = container.partitionSectors;
    choice.encrypted = container.partitionEncrypted;
    info->partition = wxString::Format("%d of %d (%s): ", container.partitionNumber,
                                       container.partitionCount, container.partitionScheme)
                          .utf8_string() +
                      DescribePartitionChoice(choice).utf8_string();
  }
  info->ciphers.clear();
  info->earlierKeyfileRule = container.earlierKeyfileRule;
  info->headerVersion = xts != nullptr ? xts->headerVersion : 0;
  if (xts != nullptr) {
    info->format = VolumeFormatTitle(xts->format);
    info->chainId = xts->chain;
    info->ciphers = kXtsChains[xts->chain].name;
    info->hash = PrfTitle(xts->kdf);
  } else {
    info->format.clear();
    info->chainId = context->chainId;
    for (int i = 0; i < context->cipherCount; ++i) {
      int index = context->cipherIndex[i];
      if (i > 0) info->ciphers += ", ";
      info->ciphers += index >= 0 && index < kCipherKinds ? kCipherNames[index] : "?";
    }
    info->hash = context->hashIndex >= 0 && context->hashIndex < kHashKinds
                     ? kHashTitles[context->hashIndex]
                     : "?";
  }
  info->fileSystem = container.fileSystem->Traits().kind;
  info->fileSystemFacts = container.fileSystem->Describe();
  info->totalMegabytes = TotalMegabytes(container);
  info->usedMegabytes = UsedMegabytes(container);
  info->freeMegabytes = FreeMegabytes(container);
  return true;
}

std::string FileSystemFact(const ContainerInfo& info, const std::string& label) {
  for (const auto& [name, value] : info.fileSystemFacts)
    if (name == label) return value;
  return std::string();
}
