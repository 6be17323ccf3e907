// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/system_volume.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/host_file.h"
#include "platform/secure_buffer.h"
#include "platform/stop_request.h"
#include "platform/usable_cpus.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_header.h"

namespace {

constexpr uint32_t kVeraSystemDefault = 200000;
constexpr uint32_t kVeraSystemRipemdDefault = 327661;
constexpr uint32_t kVeraSystemPimFactor = 2048;
constexpr uint32_t kTrueCryptSystemIterations = 1000;

bool UsesStandardRule(HeaderKdf kdf) {
  return kdf == HeaderKdf::kSha512 || kdf == HeaderKdf::kWhirlpool;
}

struct Job {
  VolumeFormat format;
  HeaderKdf kdf;
  uint64_t iterations;
};

// The state shared by the workers of one trial: jobs are taken in order; the first opened header
// (by job order, so the result does not depend on which worker was faster) is kept.
struct Run {
  const std::vector<Job>* jobs;
  const uint8_t* header;
  const uint8_t* password;
  size_t passwordLength;
  int pim;
  uint64_t driveSize;
  std::atomic<size_t> next{0};
  std::atomic<bool> finished{false};
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;
  bool failed = false;
  size_t openedJob = SIZE_MAX;
  std::unique_ptr<XtsVolumeKeys> keys;
};

// The encrypted area must be whole sectors inside the drive and leave the header's sector alone.
bool SoundSystemLayout(const XtsHeaderFields& fields, uint64_t driveSize) {
  if ((fields.flags & kHeaderFlagSystemEncryption) == 0) return false;
  if (fields.sectorSize != kXtsUnitBytes) return false;
  if (fields.dataOffset % kXtsUnitBytes != 0 || fields.dataSize % kXtsUnitBytes != 0 ||
      fields.dataSize == 0)
    return false;
  if (fields.dataOffset >= driveSize || fields.dataSize > driveSize - fields.dataOffset)
    return false;
  const uint64_t headerEnd = kSystemHeaderOffset + kXtsHeaderBytes;
  return fields.dataOffset >= headerEnd || fields.dataOffset + fields.dataSize <= kSystemHeaderOffset;
}

std::unique_ptr<XtsVolumeKeys> TryChains(const Run& run, const Job& job, const uint8_t* derived,
                                         bool* failed) {
  return UnlockXtsHeader(
      run.header, job.format, job.kdf, derived,
      [&](const XtsHeaderFields& fields, uint64_t*, uint64_t*) {
        return SoundSystemLayout(fields, run.driveSize);
      },
      failed);
}

void Work(Run* run) {
  SecureBuffer derived(kHeaderKeyMaterialBytes);
  while (!run->finished.load()) {
    const size_t index = run->next.fetch_add(1);
    if (index >= run->jobs->size()) break;
    const Job& job = (*run->jobs)[index];
    const bool ok = DeriveSystemHeaderKey(job.format, job.kdf, run->pim, run->password,
                                          run->passwordLength, run->header, derived.data(),
                                          &run->finished);
    bool failed = !ok && !run->finished.load();
    std::unique_ptr<XtsVolumeKeys> keys;
    if (ok) keys = TryChains(*run, job, derived.data(), &failed);
    derived.Wipe();
    {
      std::lock_guard<std::mutex> lock(run->mutex);
      ++run->done;
      if (failed) run->failed = true;
      if (keys != nullptr && index < run->openedJob) {
        run->openedJob = index;
        run->keys = std::move(keys);
      }
      if (failed || run->keys != nullptr) run->finished = true;
    }
    run->changed.notify_all();
  }
  run->changed.notify_all();
}

}  // namespace

uint32_t SystemIterations(VolumeFormat format, HeaderKdf kdf, int pim) {
  if (pim < 0 || kdf == HeaderKdf::kArgon2id) return 0;
  if (format == VolumeFormat::kTrueCrypt) {
    return pim == 0 && HeaderKdfDetails(kdf).trueCryptIterations > 0 ? kTrueCryptSystemIterations
                                                                      : 0;
  }
  if (format != VolumeFormat::kVeraCrypt) return 0;
  if (UsesStandardRule(kdf)) return VeraCryptIterations(kdf, pim);
  if (pim == 0) return kdf == HeaderKdf::kRipemd160 ? kVeraSystemRipemdDefault : kVeraSystemDefault;
  const uint64_t count = uint64_t{kVeraSystemPimFactor} * static_cast<uint64_t>(pim);
  return count > UINT32_MAX ? 0 : static_cast<uint32_t>(count);
}

bool DeriveSystemHeaderKey(VolumeFormat format, HeaderKdf kdf, int pim, const uint8_t* password,
                           size_t passwordLength, const uint8_t* salt, uint8_t* out,
                           const std::atomic<bool>* cancel) {
  const uint32_t iterations = SystemIterations(format, kdf, pim);
  if (iterations == 0) return false;
  return DerivePbkdf2Cancellable(kdf, password, passwordLength, salt, kHeaderSaltBytes,
                                 iterations, out, kHeaderKeyMaterialBytes, cancel);
}

XtsTrialResult TrySystemHeader(int fd, uint64_t driveSize, const uint8_t* password,
                               size_t passwordLength, const SystemTrialOptions& options,
                               std::unique_ptr<XtsVolumeKeys>* keys, std::string* error) {
  keys->reset();
  if (!RegisterXtsCiphers()) {
    *error = "Cannot register the ciphers.";
    return XtsTrialResult::kFailed;
  }
  if (driveSize < kSystemHeaderOffset + kXtsHeaderBytes) return XtsTrialResult::kNoMatch;
  uint8_t header[kXtsHeaderBytes];
  if (!ReadAt(fd, kSystemHeaderOffset, header, sizeof header)) {
    *error = "Cannot read the system encryption header: " + SystemErrorText(errno);
    return XtsTrialResult::kFailed;
  }
  std::vector<Job> jobs;
  for (VolumeFormat format : {VolumeFormat::kTrueCrypt, VolumeFormat::kVeraCrypt}) {
    if (format == VolumeFormat::kTrueCrypt ? !options.trueCrypt : !options.veraCrypt) continue;
    for (const HeaderKdfInfo& info : kHeaderKdfs) {
      if (options.kdf != nullptr && options.kdf->kdf != info.kdf) continue;
      const uint32_t iterations = SystemIterations(format, info.kdf, options.pim);
      if (iterations != 0) jobs.push_back({format, info.kdf, iterations});
    }
  }
  // Longest first: with a worker per derivation the last to finish starts first.
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const Job& a, const Job& b) { return a.iterations > b.iterations; });
  if (jobs.empty()) return XtsTrialResult::kNoMatch;

  Run run;
  run.jobs = &jobs;
  run.header = header;
  run.password = password;
  run.passwordLength = passwordLength;
  run.pim = options.pim;
  run.driveSize = driveSize;
  const int threads = std::clamp(options.threads > 0 ? options.threads : UsableCpus(), 1,
                                 static_cast<int>(jobs.size()));
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) workers.emplace_back(Work, &run);
  bool stopped = false;
  {
    std::unique_lock<std::mutex> lock(run.mutex);
    int shown = -1;
    for (;;) {
      if (run.done != shown && options.progress) {
        shown = run.done;
        const int done = run.done;
        lock.unlock();
        options.progress(done, static_cast<int>(jobs.size()));
        lock.lock();
      }
      if (run.done == static_cast<int>(jobs.size()) || run.keys != nullptr || run.failed) break;
      // A stop request comes from a signal handler or another thread without a notification.
      if (StopRequested()) {
        stopped = true;
        run.finished = true;
        break;
      }
      run.changed.wait_for(lock, std::chrono::milliseconds(100));
    }
  }
  for (std::thread& worker : workers) worker.join();
  std::memset(header, 0, sizeof header);
  if (stopped) return XtsTrialResult::kStopped;
  if (run.keys != nullptr) {
    *keys = std::move(run.keys);
    return XtsTrialResult::kOpened;
  }
  if (run.failed) {
    *error = "A key derivation or cipher failed.";
    return XtsTrialResult::kFailed;
  }
  return XtsTrialResult::kNoMatch;
}

SystemDriveDevice::SystemDriveDevice(int fd, XtsVolumeKeys* keys, uint64_t firstSector,
                                     uint64_t sectorCount)
    : fd_(fd),
      firstSector_(firstSector),
      sectorCount_(sectorCount),
      encryptedFirst_(keys->dataOffset / kSectorSize),
      encryptedCount_(keys->dataSize / kSectorSize),
      writableSectors_(sectorCount),
      encrypted_(fd, keys, keys->dataSize / kSectorSize, keys->dataSize / kSectorSize) {}

void SystemDriveDevice::ForbidWrites() {
  writable_ = false;
  encrypted_.ForbidWrites();
}

template <typename Buffer>
int SystemDriveDevice::Transfer(uint64_t driveSector, uint64_t count, Buffer buffer) {
  constexpr bool kWrite = std::is_const_v<std::remove_pointer_t<Buffer>>;
  const uint64_t areaEnd = encryptedFirst_ + encryptedCount_;
  while (count > 0) {
    // The run up to the next border of the encrypted area.
    uint64_t runEnd = driveSector + count;
    const bool inside = driveSector >= encryptedFirst_ && driveSector < areaEnd;
    if (inside) {
      runEnd = std::min(runEnd, areaEnd);
    } else if (driveSector < encryptedFirst_) {
      runEnd = std::min(runEnd, encryptedFirst_);
    }
    const uint64_t run = runEnd - driveSector;
    const size_t bytes = size_t{run} * kSectorSize;
    if (inside) {
      const uint64_t sector = driveSector - encryptedFirst_;
      int result;
      if constexpr (kWrite) {
        result = encrypted_.Write(sector, run, buffer);
      } else {
        result = encrypted_.Read(sector, run, buffer);
      }
      if (result != 0) {
        const HostFailure failure = encrypted_.TakeHostFailure();
        if (failure.error != 0) failure_ = failure;
        return result;
      }
    } else if constexpr (kWrite) {
      if (!WriteAt(fd_, driveSector * kSectorSize, buffer, bytes)) {
        failure_ = {errno, true};
        return -errno;
      }
    } else {
      int error = 0;
      if (ReadAtMost(fd_, driveSector * kSectorSize, buffer, bytes, &error) != bytes) {
        if (error != 0) failure_ = {error, false};
        return error != 0 ? -error : -EIO;
      }
    }
    driveSector += run;
    count -= run;
    buffer += bytes;
  }
  return 0;
}

int SystemDriveDevice::Read(uint64_t sector, uint64_t count, uint8_t* buffer) {
  if (count == 0) return 0;
  if (count > sectorCount_ || sector > sectorCount_ - count) {
    ++failedReads_;
    return -ENOSPC;
  }
  const int result = Transfer(firstSector_ + sector, count, buffer);
  if (result != 0) ++failedReads_;
  return result;
}

int SystemDriveDevice::Write(uint64_t sector, uint64_t count, const uint8_t* buffer) {
  if (count == 0) return 0;
  if (!writable_) return -EROFS;
  if (count > writableSectors_ || sector > writableSectors_ - count) return -ENOSPC;
  return Transfer(firstSector_ + sector, count, buffer);
}

int SystemDriveDevice::Sync() {
  if (!writable_) return 0;
  if (SyncFileData(fd_)) return 0;
  failure_ = {errno, true};
  return -errno;
}

SectorDevice::HostFailure SystemDriveDevice::TakeHostFailure() {
  return std::exchange(failure_, HostFailure{});
}

bool SystemDriveDevice::ReadDriveSector(uint64_t driveSector, uint8_t* out) {
  return Transfer(driveSector, 1, out) == 0;
}
