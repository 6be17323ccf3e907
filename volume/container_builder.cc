// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/container_builder.h"

#include <errno.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/host_file.h"
#include "platform/host_folder.h"
#include "platform/secure_buffer.h"
#include "platform/stop_request.h"
#include "volume/be_bytes.h"
#include "volume/cipher_suite.h"
#include "volume/container_device.h"
#include "volume/crc32.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"
#include "volume/sector_device.h"
#include "volume/volume_header.h"
#include "volume/xts_header.h"
#include "volume/xts_volume.h"

namespace {

// Builds an encrypted container file from plaintext images, memory bytes or empty sources to be
// formatted. BuildContainer resolves each source into a Plan, then WriteNewContainerFile creates
// the output and calls back into Build (LRW generation) or BuildXts, which work out the offsets.
// For each volume a header with fresh random keys goes first, then the data area through WriteData
// and a ChunkCipher with those keys, then the optional file system through a ContainerDevice. The
// outer volume, file system included, must be finished before the hidden one is written, because
// the outer device also covers the hidden area. Failures come back as false with a message in
// *error.
constexpr size_t kChunkBytes = 1 << 20;

// Loops because getrandom may deliver fewer bytes than asked for. On failure errno is left as
// getrandom set it, and the callers put it into their messages.
bool FillRandom(uint8_t* out, size_t length) {
  while (length > 0) {
    ssize_t n = getrandom(out, length, 0);
    // A signal that arrives before any byte was delivered is no failure, so the call is repeated
    // with the same pointer and length.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Rounds up by integer division, so whole sectors stay as they are: with 512-byte sectors 0 gives
// 0, 1 gives 512, 512 gives 512 and 513 gives 1024.
uint64_t RoundUpToSector(uint64_t n) { return (n + kSectorSize - 1) / kSectorSize * kSectorSize; }

// The data area bytes written so far of all of them, for BuildOptions::progress.
struct BuildProgress {
  // Borrowed from BuildOptions. The function it points to may itself be empty, so WriteData tests
  // both the pointer and the function.
  const std::function<void(uint64_t done, uint64_t total)>* callback = nullptr;
  // Runs on across volumes: both plans point at the same BuildProgress, so the hidden volume's
  // bytes are added to the outer one's.
  uint64_t done = 0;
  uint64_t total = 0;
};

// One volume being written: its image source and its resolved sizes.
struct Plan {
  // Borrowed; the source must outlive the plan. Prepare sets it before anything else.
  const VolumeSource* source;
  // Set for the LRW generation only; the XTS formats take their PRF from source->kdf.
  int hashIndex = -1;
  // Stays -1 when the image comes from memory or there is none, which is how WriteData picks its
  // input. BuildContainer closes it.
  int imageFd = -1;
  uint64_t imageSize = 0;
  // Once Prepare has succeeded, a multiple of the sector size and at least imageSize.
  uint64_t dataSize = 0;
  BuildProgress* progress = nullptr;
};

// The LRW generation's chain and hash of `source`.
bool CheckLrwSource(const VolumeSource& source, const char* which, Plan* plan,
                    std::string* error) {
  // WriteHeader uses chainId as an index into kCipherChains without a further check, so the range
  // has to hold from here on.
  if (source.chainId < 0 || source.chainId >= kChainCount) {
    *error = std::string(which) + ": the cipher chain must be 0 to 10.";
    return false;
  }
  plan->hashIndex = -1;
  for (int i = 0; i < kHashKinds; ++i) {
    // The name must equal a table entry exactly, case included. A name in the table for which
    // find_hash gives a negative index is refused below just like an unknown one.
    if (source.hashName == kHashNames[i]) plan->hashIndex = find_hash(kHashNames[i]);
  }
  if (plan->hashIndex < 0) {
    *error = std::string(which) + ": unknown hash \"" + source.hashName +
             "\" (use rmd160, sha1 or whirlpool).";
    return false;
  }
  return true;
}

// An XTS-era format's chain, PRF and PIM of `source`.
bool CheckXtsSource(VolumeFormat format, const VolumeSource& source, const char* which,
                    std::string* error) {
  if (!FormatOffersChain(format, source.xtsChain)) {
    *error = std::string(which) + ": the format does not offer that cipher chain.";
    return false;
  }
  if (!FormatOffersKdf(format, source.kdf)) {
    *error = std::string(which) + ": the format does not offer the hash \"" +
             HeaderKdfDetails(source.kdf).name + "\".";
    return false;
  }
  // 0 passes for every format and means the default cost. A negative value fails for every format,
  // and a positive one passes for VeraCrypt only.
  if (source.pim < 0 || (source.pim != 0 && format != VolumeFormat::kVeraCrypt)) {
    *error = std::string(which) + ": a PIM is a positive number, and only VeraCrypt has one.";
    return false;
  }
  return true;
}

// Checks one source and fills its plan: the hash, the open image and the final sizes. It can fail
// after opening the image; the descriptor then stays in the plan and the caller closes it, so the
// caller must close on both outcomes.
bool Prepare(VolumeFormat format, const VolumeSource& source, const char* which, Plan* plan,
             std::string* error) {
  plan->source = &source;
  if (format == VolumeFormat::kTrueCryptLrw ? !CheckLrwSource(source, which, plan, error)
                                            : !CheckXtsSource(format, source, which, error)) {
    return false;
  }
  // A random-filled volume has no image from which a size could be derived, so dataSize must be
  // given, and an image beside it would never be read.
  if (source.randomFill && (!source.imagePath.empty() || !source.imageBytes.empty() ||
                            source.dataSize == 0)) {
    *error = std::string(which) + ": a new volume has a size and no image.";
    return false;
  }
  if (!source.imagePath.empty()) {
    plan->imageFd = OpenFileForReading(source.imagePath);
    HostPathInfo image;
    if (plan->imageFd < 0 || !InspectOpenFile(plan->imageFd, &image)) {
      *error = "Cannot read " + source.imagePath + ": " + SystemErrorText(errno);
      return false;
    }
    // The size is fixed here, from the open descriptor. WriteData later reads exactly this many
    // bytes, so an image that shrinks meanwhile makes the build fail instead of being padded.
    plan->imageSize = image.size;
  } else {
    plan->imageSize = source.imageBytes.size();
  }
  // A 1000-byte image with dataSize 0 gets a data area of 1024 bytes. With an explicit 2048 the
  // remaining 1048 bytes become zero padding, and an explicit 512 is refused below because the
  // image does not fit.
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
  // The epoch shift is added in seconds, before scaling to 10,000,000 steps per second; the
  // nanoseconds add the rest. Half a second past a full second adds 500,000,000 / 100 = 5,000,000
  // steps.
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
  // The salt goes straight into the header buffer, which is stored unencrypted there because a
  // reader needs it to derive the key. The volume keys go into the plain buffer, which reaches the
  // file only in encrypted form.
  if (!FillRandom(header.data(), kSaltSize) || !FillRandom(plain.data() + kDataLrwKeyOffset, 16) ||
      !FillRandom(plain.data() + kDataCipherKeysOffset,
                  static_cast<size_t>(chain.cipherCount * chain.keyLength))) {
    *error = "Cannot get random bytes: " + SystemErrorText(errno);
    return false;
  }
  std::memcpy(plain.data() + kMagicOffset, "TRUE", 4);
  StoreBigEndian16(plain.data() + kFormatVersionOffset, kLrwHeaderFormatVersion);
  StoreBigEndian16(plain.data() + kProgramVersionOffset, kLrwRequiredProgramVersion);
  // One reading of the clock serves both fields, so the two creation times are equal.
  const uint64_t now = HeaderTimeNow();
  StoreBigEndian64(plain.data() + kVolumeCreatedOffset, now);
  StoreBigEndian64(plain.data() + kHeaderCreatedOffset, now);
  // 0 in an outer header. A hidden header carries its own data size here.
  StoreBigEndian64(plain.data() + kHiddenSizeOffset, hiddenSize);
  StoreBigEndian64(plain.data() + kVolumeSizeOffset, plan.dataSize);
  // A chain with 8-byte blocks uses only the first 8 bytes of the LRW key, so the other 8 are
  // cleared. This must come before the checksum, which covers these bytes.
  if (chain.blockSize < 16) {
    std::memset(plain.data() + kDataLrwKeyOffset + chain.blockSize, 0, 16 - chain.blockSize);
  }
  // The checksum covers the whole key area, header bytes 256 to 511, as it is stored.
  StoreBigEndian32(plain.data() + kKeyAreaCrcOffset,
                   Crc32(plain.data() + kDataLrwKeyOffset, kHeaderSize - 256));

  // The salt is read from the header buffer, so it must have been filled in by now.
  if (!DeriveHeaderKey(plan.source->password.data(), plan.source->password.size(), header.data(),
                       plan.hashIndex, derived.data())) {
    *error = "Cannot derive the header key.";
    return false;
  }
  CryptoContextHolder headerContext;
  // Two contexts are keyed here. The header context takes the keys derived from the password and
  // serves this one header; the caller's context takes the random volume keys and is what
  // WriteData and the device use afterwards.
  if (!KeyChain(headerContext.get(), plan.source->chainId,
                derived.data() + kDerivedCipherKeysOffset, derived.data()) ||
      !KeyChain(data, plan.source->chainId, plain.data() + kDataCipherKeysOffset,
                plain.data() + kDataLrwKeyOffset)) {
    *error = "Cannot set up the cipher chain.";
    return false;
  }
  // Comes after all fields and the checksum are in place. Block numbers start at 1 in the header,
  // as they do in the data area.
  if (!LrwTransform(headerContext.get(), kEncrypt, plain.data(),
                    header.data() + kEncryptedHeaderOffset, kEncryptedHeaderSize, 1)) {
    *error = "Cannot encrypt the volume header.";
    return false;
  }
  if (!WriteAt(fd, position, header.data(), kHeaderSize)) {
    *error = "Cannot write the container: " + SystemErrorText(errno);
    return false;
  }
  return true;
}

// Encrypts `length` bytes of `chunk` in place; `done` is their offset in the data area.
using ChunkCipher = std::function<bool(uint8_t* chunk, size_t length, uint64_t done)>;

// Encrypts the image (padded with zero sectors to dataSize) into the data area at `position`.
bool WriteData(int fd, uint64_t position, const Plan& plan, const ChunkCipher& encrypt,
               std::string* error) {
  // The same buffer holds the plaintext and then its ciphertext, and is reused for each chunk.
  SecureBuffer chunk(kChunkBytes);
  for (uint64_t done = 0; done < plan.dataSize;) {
    if (StopRequested()) {  // the caller removes the unfinished file
      *error = "Interrupted.";
      return false;
    }
    const size_t bytes = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, plan.dataSize - done));
    // Clearing the whole buffer makes the padding: with a 1000-byte image in a 2048-byte data
    // area, bytes 1000 to 2047 are the zeros left here, encrypted like the rest. Without it the
    // tail would repeat bytes of the previous chunk.
    chunk.Wipe();
    if (plan.source->randomFill) {
      // Random bytes as they are: free space reads as random under any key.
      if (!FillRandom(chunk.data(), bytes)) {
        *error = "Cannot get random bytes: " + SystemErrorText(errno);
        return false;
      }
    } else if (done < plan.imageSize) {
      // Only the part of this chunk that the image still covers; chunks wholly past the image's
      // end skip this branch and stay zero.
      const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes, plan.imageSize - done));
      if (plan.imageFd >= 0) {
        if (!ReadAt(plan.imageFd, done, chunk.data(), take)) {
          *error = "Cannot read " + plan.source->imagePath + ": " + SystemErrorText(errno);
          return false;
        }
      } else {
        std::memcpy(chunk.data(), plan.source->imageBytes.data() + done, take);
      }
      // Must run between reading and encrypting, as it edits the plaintext in the buffer. An empty
      // image never gets here, so the callback is not called for one.
      if (done == 0 && plan.source->prepareStart) plan.source->prepareStart(chunk.data(), take);
    }
    // `done` counts from the start of the data area, not of the file. The cipher turns it into its
    // own block or unit number, so chunks have to be passed with their true offset.
    if (!plan.source->randomFill && !encrypt(chunk.data(), bytes, done)) {
      *error = "Cannot encrypt the volume.";
      return false;
    }
    if (!WriteAt(fd, position + done, chunk.data(), bytes)) {
      *error = "Cannot write the container: " + SystemErrorText(errno);
      return false;
    }
    done += bytes;
    // Reported only after the chunk was written, so the count never runs ahead of the file.
    if (plan.progress != nullptr && plan.progress->callback != nullptr && *plan.progress->callback) {
      plan.progress->done += bytes;
      (*plan.progress->callback)(plan.progress->done, plan.progress->total);
    }
  }
  return true;
}

// Runs the source's `format` on `device` over `sectors`, when it has one.
bool FormatVolume(const Plan& plan, SectorDevice* device, uint64_t sectors, std::string* error) {
  // A source without a `format` counts as success, so callers need not test for one.
  if (!plan.source->format) return true;
  // WriteData looks for a stop request only before each chunk; one that arrives during the last
  // chunk is caught here, before the file system is made.
  if (StopRequested()) {
    *error = "Interrupted.";
    return false;
  }
  return plan.source->format(device, sectors, error);
}

// Holds the whole length in memory at once, which suits the header and trailer areas it is used
// for. Data areas are filled in chunks by WriteData instead.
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

// The LRW transform of a keyed context as a ChunkCipher.
ChunkCipher LrwChunks(CryptoContext* data) {
  // Captures the bare pointer, so the context must be keyed and must outlive the returned
  // function.
  return [data](uint8_t* chunk, size_t length, uint64_t done) {
    const uint64_t blockSize = static_cast<uint64_t>(data->blockSize);
    // Block numbers count from 1 at the start of the data area. With 16-byte blocks the chunk at 1
    // MiB starts at block 1048576 / 16 + 1 = 65537, with 8-byte blocks at 131073. ContainerDevice
    // numbers blocks the same way; if the two differed, data written here would not decrypt there.
    return LrwTransform(data, kEncrypt, chunk, chunk, length, done / blockSize + 1);
  };
}

// Writes the LRW layout from front to back: outer header, outer data, outer file system, then the
// hidden data area and the trailer. `hidden` is null when there is no hidden volume.
bool Build(int fd, const Plan& outer, const Plan* hidden, std::string* error) {
  const uint64_t hiddenData = hidden != nullptr ? hidden->dataSize : 0;
  // For outer data of 1048576 bytes and hidden data of 524288, with the 512-byte header and
  // 1536-byte trailer, the file has 1574912 bytes. The hidden data then starts at 1049088 and the
  // hidden header at 1573376.
  const uint64_t size = kHeaderSize + outer.dataSize + hiddenData + kHiddenTrailerSize;
  // A file system made here spans the whole volume: the outer one up to the hidden header's
  // place, the hidden volume lying at its end.
  const uint64_t outerSectors = (outer.dataSize + hiddenData) / kSectorSize;
  {
    CryptoContextHolder data;
    if (!WriteHeader(fd, 0, outer, 0, data.get(), error) ||
        !WriteData(fd, kStandardDataOffset, outer, LrwChunks(data.get()), error)) {
      return false;
    }
    // Needed only by the device, which adds it to sector positions; WriteData was given the file
    // offset directly.
    data->dataOffset = kStandardDataOffset;
    // The device reaches over the hidden area as well, where WriteData has written nothing yet, so
    // the outer file system may still change sectors there.
    ContainerDevice device(fd, data.get(), outerSectors, outerSectors);
    if (!FormatVolume(outer, &device, outerSectors, error)) return false;
  }
  // The first 512 bytes of the trailer are written in both cases, as a hidden header or as random
  // bytes, so the file has the same length and layout with and without a hidden volume.
  if (hidden != nullptr) {
    CryptoContextHolder data;
    // Counted from the end of the file; equals the end of the outer data, 512 + outer.dataSize.
    const uint64_t hiddenOffset = size - hidden->dataSize - kHiddenTrailerSize;
    if (!WriteHeader(fd, size - kHiddenTrailerSize, *hidden, hidden->dataSize, data.get(), error) ||
        !WriteData(fd, hiddenOffset, *hidden, LrwChunks(data.get()), error)) {
      return false;
    }
    data->dataOffset = hiddenOffset;
    data->hiddenVolume = 1;
    const uint64_t hiddenSectors = hidden->dataSize / kSectorSize;
    ContainerDevice device(fd, data.get(), hiddenSectors, hiddenSectors);
    if (!FormatVolume(*hidden, &device, hiddenSectors, error)) return false;
  } else if (!WriteRandom(fd, size - kHiddenTrailerSize, kHeaderSize, error)) {
    return false;
  }
  // The rest of the trailer after the hidden header's place, 1536 - 512 = 1024 bytes.
  if (!WriteRandom(fd, size - kHiddenTrailerSize + kHeaderSize, kHiddenTrailerSize - kHeaderSize,
                   error)) {
    return false;
  }
  // Done before returning, because WriteNewContainerFile may rename the file over an existing
  // container next; the old one should not be replaced by data that has not reached the disk.
  if (!SyncFileData(fd)) {
    *error = "Cannot write the container: " + SystemErrorText(errno);
    return false;
  }
  return true;
}


// One XTS-era header: `fields` (keys included) under a fresh salt and a header key derived from
// the volume's password, written at `position`.
bool WriteXtsHeader(int fd, uint64_t position, VolumeFormat format, const Plan& plan,
                    const XtsHeaderFields& fields, std::string* error) {
  // Each call draws its own salt. The main and backup header of a volume therefore differ in all
  // their encrypted bytes although they carry the same fields and keys.
  SecureBuffer salt(kHeaderSaltBytes);
  SecureBuffer header(kXtsHeaderBytes);
  SecureBuffer derived(kHeaderKeyMaterialBytes);
  if (!FillRandom(salt.data(), salt.size())) {
    *error = "Cannot get random bytes: " + SystemErrorText(errno);
    return false;
  }
  SerializeXtsHeader(fields, salt.data(), header.data());
  const VolumeSource& source = *plan.source;
  if (!DeriveXtsHeaderKey(format, source.kdf, source.pim,
                          reinterpret_cast<const uint8_t*>(source.password.data()),
                          source.password.size(), salt.data(), derived.data())) {
    *error = "Cannot derive the header key.";
    return false;
  }
  std::string cipherError;
  auto cipher =
      XtsChainCipher::Create(source.xtsChain, derived.data(), XtsEngine::kPreferred, &cipherError);
  // Everything after the salt is encrypted. The salt stays readable, as the key cannot be derived
  // without it.
  const size_t encrypted = kXtsHeaderBytes - kHeaderSaltBytes;
  if (cipher == nullptr ||
      !cipher->Transform(kEncrypt, header.data() + kHeaderSaltBytes, encrypted, 0, encrypted)) {
    *error = "Cannot set up the cipher chain: " + cipherError;
    return false;
  }
  if (!WriteAt(fd, position, header.data(), header.size())) {
    *error = "Cannot write the container: " + SystemErrorText(errno);
    return false;
  }
  return true;
}

// Where one XTS-era volume goes: its header, its backup header (none for header version 3) and
// its data area.
struct XtsPlace {
  // This and the other offsets are absolute positions in the file.
  uint64_t header;
  std::optional<uint64_t> backup;
  uint64_t dataOffset;
  // The size recorded in the header. For an outer volume it includes the hidden data, and for
  // header version 3 also the trailer, so it can exceed the bytes WriteData writes.
  uint64_t areaSize;
  bool hidden;
};

// One XTS-era volume: its headers and its data area, and the file system `format` writes over
// `formatSectors` of it.
bool WriteXtsVolume(int fd, VolumeFormat format, uint16_t trueCryptVersion, const Plan& plan,
                    const XtsPlace& place, uint64_t formatSectors, std::string* error) {
  // Holds the volume's master keys in its key area, hence the secure holder.
  SecureObject<XtsHeaderFields> fields;
  const bool vera = format == VolumeFormat::kVeraCrypt;
  fields->signature = vera ? HeaderSignature::kVeraCrypt : HeaderSignature::kTrueCrypt;
  fields->headerVersion = vera ? kVeraCryptHeaderVersion : trueCryptVersion;
  fields->requiredProgramVersion = vera ? kVeraCryptRequiredProgramVersion
                                        : TrueCryptRequiredProgramVersion(trueCryptVersion);
  // Nonzero in a hidden volume's header only. An outer header does not record that a hidden volume
  // exists.
  fields->hiddenVolumeSize = place.hidden ? place.areaSize : 0;
  fields->volumeSize = place.areaSize;
  // TrueCrypt 5.0-5.1a leave both 0 in header version 3: the layout fixes the data area.
  const bool version3 = !vera && trueCryptVersion == kTrueCryptVersion3Header;
  fields->dataOffset = version3 ? 0 : place.dataOffset;
  fields->dataSize = version3 ? 0 : place.areaSize;
  fields->flags = 0;
  fields->sectorSize = kXtsUnitBytes;
  // The whole key area is filled, whatever part of it the chosen chain uses, so the unused rest is
  // random too.
  if (!FillRandom(fields->keyArea, kHeaderKeyAreaBytes)) {
    *error = "Cannot get random bytes: " + SystemErrorText(errno);
    return false;
  }
  std::string cipherError;
  // Keyed straight from the key area that the headers store, so whoever decrypts a header gets the
  // keys of this data.
  auto data =
      XtsChainCipher::Create(plan.source->xtsChain, fields->keyArea, XtsEngine::kPreferred,
                             &cipherError);
  if (data == nullptr) {
    *error = "Cannot set up the cipher chain: " + cipherError;
    return false;
  }
  const ChunkCipher encrypt = [&](uint8_t* chunk, size_t length, uint64_t done) {
    // Unlike the LRW numbering, units count from the start of the file: with 512-byte units a data
    // area at 131072 begins at unit 256. ContainerDevice divides the file position in the same
    // way, and the two must agree.
    return data->Transform(kEncrypt, chunk, length, (place.dataOffset + done) / kXtsUnitBytes);
  };
  // Both headers get the same fields, so either one opens the volume.
  if (!WriteXtsHeader(fd, place.header, format, plan, *fields, error) ||
      (place.backup && !WriteXtsHeader(fd, *place.backup, format, plan, *fields, error)) ||
      !WriteData(fd, place.dataOffset, plan, encrypt, error))
    return false;
  if (!plan.source->format) return true;
  XtsVolumeKeys keys;
  keys.format = format;
  keys.kdf = plan.source->kdf;
  keys.chain = plan.source->xtsChain;
  keys.hidden = place.hidden;
  keys.dataOffset = place.dataOffset;
  keys.dataSize = place.areaSize;
  // The cipher moves into the keys, so `encrypt`, which refers to `data`, must not be called after
  // this line. WriteData has finished with it by now.
  keys.cipher = std::move(data);
  // The device is limited to formatSectors, not to the area size in the header. In a version 3
  // outer volume this keeps the file system out of the trailer.
  ContainerDevice device(fd, &keys, formatSectors, formatSectors);
  return FormatVolume(plan, &device, formatSectors, error);
}

// Works out the places of both volumes, then writes the outer volume before the hidden one. Only
// the offsets and the random filling differ between header version 3 and the later layouts.
bool BuildXts(int fd, VolumeFormat format, uint16_t trueCryptVersion, const Plan& outer,
              const Plan* hidden, std::string* error) {
  const uint64_t hiddenData = hidden != nullptr ? hidden->dataSize : 0;
  const bool version3 = format == VolumeFormat::kTrueCrypt &&
                        trueCryptVersion == kTrueCryptVersion3Header;
  // The offsets left at 0 here are set in the branch for the layout. The area size is already
  // right for the layout with backup headers; version 3 replaces it.
  XtsPlace outerPlace{0, std::nullopt, 0, outer.dataSize + hiddenData, false};
  // A file system made here spans the whole outer volume, the hidden one at its end.
  const uint64_t outerSectors = (outer.dataSize + hiddenData) / kSectorSize;
  XtsPlace hiddenPlace{0, std::nullopt, 0, hiddenData, true};
  uint64_t size = 0;
  if (version3) {
    // The outer volume spans the whole file after its header, the hidden header's place included,
    // as in the LRW generation; random bytes then go over its end, and the hidden header there.
    size = kXtsVersion3DataOffset + outer.dataSize + hiddenData + kXtsVersion3HiddenTrailer;
    outerPlace.dataOffset = kXtsVersion3DataOffset;
    outerPlace.areaSize = size - kXtsVersion3DataOffset;
    hiddenPlace.header = size - kXtsVersion3HiddenTrailer;
    hiddenPlace.dataOffset = hiddenPlace.header - hiddenData;
    if (!WriteXtsVolume(fd, format, trueCryptVersion, outer, outerPlace, outerSectors, error) ||
        !WriteRandom(fd, hiddenPlace.header, kXtsVersion3HiddenTrailer, error)) {
      return false;
    }
  } else {
    // For outer data of 1048576 bytes and hidden data of 524288, with 131072 bytes of headers at
    // each end, the file has 1835008 bytes: hidden data from 1179648, backup area from 1703936.
    size = kXtsDataAreaOffset + outer.dataSize + hiddenData + kXtsBackupAreaBytes;
    const uint64_t backup = size - kXtsBackupAreaBytes;
    outerPlace.backup = backup;
    outerPlace.dataOffset = kXtsDataAreaOffset;
    hiddenPlace.header = kXtsHiddenHeaderOffset;
    // The hidden backup header lies in the second header area of the backup region, the outer one
    // at its start.
    hiddenPlace.backup = backup + kXtsHeaderAreaBytes;
    hiddenPlace.dataOffset = kXtsDataAreaOffset + outer.dataSize;
    // Random bytes first wherever no header goes; the headers then overwrite their 512 bytes.
    if (!WriteRandom(fd, 0, kXtsDataAreaOffset, error) ||
        !WriteRandom(fd, backup, kXtsBackupAreaBytes, error) ||
        !WriteXtsVolume(fd, format, trueCryptVersion, outer, outerPlace, outerSectors, error)) {
      return false;
    }
  }
  // Comes last in both layouts, over the random bytes at its header places and over whatever the
  // outer file system left in its data area.
  if (hidden != nullptr &&
      !WriteXtsVolume(fd, format, trueCryptVersion, *hidden, hiddenPlace,
                      hiddenData / kSectorSize, error)) {
    return false;
  }
  if (!SyncFileData(fd)) {
    *error = "Cannot write the container: " + SystemErrorText(errno);
    return false;
  }
  return true;
}

}  // namespace

// Registers the ciphers, checks both sources, and creates the file only once both plans hold. Bad
// options or an unreadable image are thus reported before anything is created at the target.
bool BuildContainer(const BuildOptions& options, std::string* error) {
  if (RegisterCrypto() != 0 || !RegisterXtsCiphers()) {
    *error = "Register crypt failed.";
    return false;
  }
  if (options.format == VolumeFormat::kTrueCrypt &&
      (options.trueCryptHeaderVersion < kTrueCryptVersion3Header ||
       options.trueCryptHeaderVersion > kTrueCryptHeaderVersion)) {
    *error = "TrueCrypt header versions 3 to 5 can be written.";
    return false;
  }
  Plan outer, hidden;
  // The hidden source is checked only when one is wanted and the outer one passed, so *error keeps
  // the first message.
  bool ok = Prepare(options.format, options.outer, "outer volume", &outer, error) &&
            (!options.withHidden ||
             Prepare(options.format, options.hidden, "hidden volume", &hidden, error));
  BuildProgress progress;
  progress.callback = &options.progress;
  progress.total = outer.dataSize + (options.withHidden ? hidden.dataSize : 0);
  outer.progress = hidden.progress = &progress;
  if (ok) {
    // From here on a null pointer stands for "no hidden volume"; the unused plan is not passed on.
    const Plan* hiddenPlan = options.withHidden ? &hidden : nullptr;
    ok = WriteNewContainerFile(
        options.containerPath, options.overwrite,
        [&](int fd) {
          return options.format == VolumeFormat::kTrueCryptLrw
                     ? Build(fd, outer, hiddenPlan, error)
                     : BuildXts(fd, options.format, options.trueCryptHeaderVersion, outer,
                                hiddenPlan, error);
        },
        error);
  }
  // Reached after success and failure alike, which also covers an image that Prepare opened before
  // it refused the source.
  CloseFile(outer.imageFd);
  CloseFile(hidden.imageFd);
  return ok;
}

// Owns the descriptor: `write` fills it but must not close it.
bool WriteNewContainerFile(const std::string& path, bool overwrite,
                           const std::function<bool(int fd)>& write, std::string* error) {
  // A new file is created in place (never replacing one); a replacement is written beside the
  // target and renamed over it only when complete.
  std::string target = path;
  int fd = -1;
  if (overwrite) {
    // The suffix is added to the full path, so the temporary file lies in the target's own
    // directory and a rename can replace the target in one step.
    target += ".partial-";
    fd = CreateUniquePrivateFile(target);
  } else {
    fd = CreateNewPrivateFile(target);
  }
  // Returns without the clean-up below. When an existing file made the creation fail, removing
  // `target` would delete that file.
  if (fd < 0) {
    *error = "Cannot create " + path + ": " + SystemErrorText(errno);
    return false;
  }
  bool ok = write(fd);
  // Closed before the rename, whatever `write` returned.
  CloseFile(fd);
  if (ok && target != path && !RenameHostFile(target, path)) {
    *error = "Cannot replace " + path + ": " + SystemErrorText(errno);
    ok = false;
  }
  // Removes what this call created: the file beside the target when replacing, else the new file
  // itself. A failed rename ends here too, with the old container still in place.
  if (!ok) RemoveHostFile(target);
  return ok;
}
