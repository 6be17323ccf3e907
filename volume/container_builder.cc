#include "volume/container_builder.h"

#include <errno.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/host_file.h"
#include "platform/host_folder.h"
#include "platform/secure_buffer.h"
#include "platform/stop_request.h"
#include "volume/be_bytes.h"
#include "volume/cipher_suite.h"
#include "volume/crc32.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"
#include "volume/sector_device.h"
#include "volume/volume_header.h"

namespace {

constexpr size_t kChunkBytes = 1 << 20;

bool FillRandom(uint8_t* out, size_t length) {
  while (length > 0) {
    ssize_t n = getrandom(out, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

uint64_t RoundUpToSector(uint64_t n) { return (n + kSectorSize - 1) / kSectorSize * kSectorSize; }

// One volume being written: its image source and its resolved sizes.
struct Plan {
  const VolumeSource* source;
  int hashIndex = -1;
  int imageFd = -1;
  uint64_t imageSize = 0;
  uint64_t dataSize = 0;
};

bool Prepare(const VolumeSource& source, const char* which, Plan* plan, std::string* error) {
  plan->source = &source;
  if (source.chainId < 0 || source.chainId >= kChainCount) {
    *error = std::string(which) + ": the cipher chain must be 0 to 10.";
    return false;
  }
  plan->hashIndex = -1;
  for (int i = 0; i < kHashKinds; ++i) {
    if (source.hashName == kHashNames[i]) plan->hashIndex = find_hash(kHashNames[i]);
  }
  if (plan->hashIndex < 0) {
    *error = std::string(which) + ": unknown hash \"" + source.hashName +
             "\" (use rmd160, sha1 or whirlpool).";
    return false;
  }
  if (!source.imagePath.empty()) {
    plan->imageFd = OpenFileForReading(source.imagePath);
    HostPathInfo image;
    if (plan->imageFd < 0 || !InspectOpenFile(plan->imageFd, &image)) {
      *error = "Cannot read " + source.imagePath + ": " + SystemErrorText(errno);
      return false;
    }
    plan->imageSize = image.size;
  } else {
    plan->imageSize = source.imageBytes.size();
  }
  plan->dataSize = source.dataSize == 0 ? RoundUpToSector(plan->imageSize) : source.dataSize;
  if (plan->dataSize % kSectorSize != 0 || plan->dataSize < plan->imageSize) {
    *error =
        std::string(which) + ": the data size must be a multiple of 512 and hold the whole image.";
    return false;
  }
  return true;
}

// Now in 100-nanosecond steps since 1 January 1601 UTC.
uint64_t HeaderTimeNow() {
  constexpr uint64_t kSecondsFrom1601To1970 = 11644473600;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<uint64_t>(now.tv_sec) + kSecondsFrom1601To1970) * 10000000 +
         static_cast<uint64_t>(now.tv_nsec) / 100;
}

// Writes the 512-byte header of `plan` at `position`, and keys `data` with fresh volume keys.
bool WriteHeader(int fd, uint64_t position, const Plan& plan, uint64_t hiddenSize,
                 CryptoContext* data, std::string* error) {
  const CipherChain& chain = kCipherChains[plan.source->chainId];
  SecureBuffer header(kHeaderSize);
  SecureBuffer plain(kEncryptedHeaderSize);
  SecureBuffer derived(256);
  if (!FillRandom(header.data(), kSaltSize) || !FillRandom(plain.data() + kDataLrwKeyOffset, 16) ||
      !FillRandom(plain.data() + kDataCipherKeysOffset,
                  static_cast<size_t>(chain.cipherCount * chain.keyLength))) {
    *error = "Cannot get random bytes: " + SystemErrorText(errno);
    return false;
  }
  std::memcpy(plain.data() + kMagicOffset, "TRUE", 4);
  StoreBigEndian16(plain.data() + kFormatVersionOffset, kLrwHeaderFormatVersion);
  StoreBigEndian16(plain.data() + kProgramVersionOffset, kLrwRequiredProgramVersion);
  const uint64_t now = HeaderTimeNow();
  StoreBigEndian64(plain.data() + kVolumeCreatedOffset, now);
  StoreBigEndian64(plain.data() + kHeaderCreatedOffset, now);
  StoreBigEndian64(plain.data() + kHiddenSizeOffset, hiddenSize);
  StoreBigEndian64(plain.data() + kVolumeSizeOffset, plan.dataSize);
  if (chain.blockSize < 16) {
    std::memset(plain.data() + kDataLrwKeyOffset + chain.blockSize, 0, 16 - chain.blockSize);
  }
  // The checksum covers the whole key area, header bytes 256 to 511, as it is stored.
  StoreBigEndian32(plain.data() + kKeyAreaCrcOffset,
                   Crc32(plain.data() + kDataLrwKeyOffset, kHeaderSize - 256));

  if (!DeriveHeaderKey(plan.source->password.data(), plan.source->password.size(), header.data(),
                       plan.hashIndex, derived.data())) {
    *error = "Cannot derive the header key.";
    return false;
  }
  CryptoContextHolder headerContext;
  if (!KeyChain(headerContext.get(), plan.source->chainId,
                derived.data() + kDerivedCipherKeysOffset, derived.data()) ||
      !KeyChain(data, plan.source->chainId, plain.data() + kDataCipherKeysOffset,
                plain.data() + kDataLrwKeyOffset)) {
    *error = "Cannot set up the cipher chain.";
    return false;
  }
  LrwTransform(headerContext.get(), kEncrypt, plain.data(), header.data() + kEncryptedHeaderOffset,
               kEncryptedHeaderSize, 1);
  if (!WriteAt(fd, position, header.data(), kHeaderSize)) {
    *error = "Cannot write the container: " + SystemErrorText(errno);
    return false;
  }
  return true;
}

// Encrypts the image (padded with zero sectors to dataSize) into the data area at `position`.
bool WriteData(int fd, uint64_t position, const Plan& plan, CryptoContext* data,
               std::string* error) {
  SecureBuffer chunk(kChunkBytes);
  const uint64_t blockSize = static_cast<uint64_t>(data->blockSize);
  for (uint64_t done = 0; done < plan.dataSize;) {
    if (StopRequested()) {  // the caller removes the unfinished file
      *error = "Interrupted.";
      return false;
    }
    const size_t bytes = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, plan.dataSize - done));
    chunk.Wipe();
    if (done < plan.imageSize) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes, plan.imageSize - done));
      if (plan.imageFd >= 0) {
        if (!ReadAt(plan.imageFd, done, chunk.data(), take)) {
          *error = "Cannot read " + plan.source->imagePath + ": " + SystemErrorText(errno);
          return false;
        }
      } else {
        std::memcpy(chunk.data(), plan.source->imageBytes.data() + done, take);
      }
      if (done == 0 && plan.source->prepareStart) plan.source->prepareStart(chunk.data(), take);
    }
    LrwTransform(data, kEncrypt, chunk.data(), chunk.data(), bytes, done / blockSize + 1);
    if (!WriteAt(fd, position + done, chunk.data(), bytes)) {
      *error = "Cannot write the container: " + SystemErrorText(errno);
      return false;
    }
    done += bytes;
  }
  return true;
}

bool WriteRandom(int fd, uint64_t position, size_t length, std::string* error) {
  SecureBuffer filler(length);
  if (!FillRandom(filler.data(), length)) {
    *error = "Cannot get random bytes: " + SystemErrorText(errno);
    return false;
  }
  if (!WriteAt(fd, position, filler.data(), length)) {
    *error = "Cannot write the container: " + SystemErrorText(errno);
    return false;
  }
  return true;
}

bool Build(int fd, const Plan& outer, const Plan* hidden, std::string* error) {
  const uint64_t hiddenData = hidden != nullptr ? hidden->dataSize : 0;
  const uint64_t size = kHeaderSize + outer.dataSize + hiddenData + kHiddenTrailerSize;
  {
    CryptoContextHolder data;
    if (!WriteHeader(fd, 0, outer, 0, data.get(), error) ||
        !WriteData(fd, kStandardDataOffset, outer, data.get(), error)) {
      return false;
    }
  }
  if (hidden != nullptr) {
    CryptoContextHolder data;
    if (!WriteHeader(fd, size - kHiddenTrailerSize, *hidden, hidden->dataSize, data.get(), error) ||
        !WriteData(fd, size - hidden->dataSize - kHiddenTrailerSize, *hidden, data.get(), error)) {
      return false;
    }
  } else if (!WriteRandom(fd, size - kHiddenTrailerSize, kHeaderSize, error)) {
    return false;
  }
  if (!WriteRandom(fd, size - kHiddenTrailerSize + kHeaderSize, kHiddenTrailerSize - kHeaderSize,
                   error)) {
    return false;
  }
  if (!SyncFileData(fd)) {
    *error = "Cannot write the container: " + SystemErrorText(errno);
    return false;
  }
  return true;
}

}  // namespace

bool BuildContainer(const BuildOptions& options, std::string* error) {
  if (RegisterCrypto() != 0) {
    *error = "Register crypt failed.";
    return false;
  }
  Plan outer, hidden;
  bool ok = Prepare(options.outer, "outer volume", &outer, error) &&
            (!options.withHidden || Prepare(options.hidden, "hidden volume", &hidden, error));
  // A new file is created in place (never replacing one); a replacement is written beside the
  // target and renamed over it only when complete, so a failure loses nothing.
  std::string target = options.containerPath;
  int fd = -1;
  if (ok) {
    if (options.overwrite) {
      target += ".partial-";
      fd = CreateUniquePrivateFile(target);
    } else {
      fd = CreateNewPrivateFile(target);
    }
    if (fd < 0) {
      *error = "Cannot create " + options.containerPath + ": " + SystemErrorText(errno);
      ok = false;
    }
  }
  if (ok) {
    ok = Build(fd, outer, options.withHidden ? &hidden : nullptr, error);
    CloseFile(fd);
    if (ok && target != options.containerPath &&
        !RenameHostFile(target, options.containerPath)) {
      *error = "Cannot replace " + options.containerPath + ": " + SystemErrorText(errno);
      ok = false;
    }
    if (!ok) RemoveHostFile(target);
  }
  CloseFile(outer.imageFd);
  CloseFile(hidden.imageFd);
  return ok;
}
