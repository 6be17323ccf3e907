#include "volume/xts_volume.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host_file.h"
#include "platform/secure_buffer.h"
#include "platform/stop_request.h"
#include "volume/xts_header.h"

namespace {

// Relative cost of one PBKDF2 iteration over all output blocks of kHeaderKeyMaterialBytes, by
// PRF (SHA-512 = 1): more output blocks for shorter hashes, slower compression for some.
// Orders the derivations only; bench/ prints the real figures.
double IterationWeight(HeaderKdf kdf) {
  switch (kdf) {
    case HeaderKdf::kSha512:
      return 1.0;
    case HeaderKdf::kBlake2s:
      return 1.1;
    case HeaderKdf::kSha256:
      return 1.3;
    case HeaderKdf::kRipemd160:
      return 2.5;
    case HeaderKdf::kWhirlpool:
      return 3.0;
    case HeaderKdf::kStreebog:
      return 8.0;
    case HeaderKdf::kArgon2id:
      return 0;
  }
  return 1.0;
}

uint32_t Iterations(VolumeFormat format, HeaderKdf kdf, int pim) {
  if (format == VolumeFormat::kTrueCrypt) {
    return static_cast<uint32_t>(HeaderKdfDetails(kdf).trueCryptIterations);
  }
  return VeraCryptIterations(kdf, pim);
}

// Estimated cost of one derivation, in SHA-512 iterations.
double DerivationCost(VolumeFormat format, HeaderKdf kdf, int pim) {
  if (kdf == HeaderKdf::kArgon2id) {
    const Argon2Cost cost = VeraCryptArgon2Cost(pim);
    // About 1 s of SHA-512 iterations per GiB-pass on a current core.
    return 1.5e6 * (static_cast<double>(cost.memoryKiB) / 1048576.0) * cost.passes;
  }
  return Iterations(format, kdf, pim) * IterationWeight(kdf);
}

struct Slot {
  uint64_t position;
  bool hidden;
  bool version3Only;  // TrueCrypt's version 3 hidden header place, S - 1536
  uint8_t header[kXtsHeaderBytes];
};

struct Job {
  int slot;
  VolumeFormat format;
  HeaderKdf kdf;
  double cost;
};

// The state shared by the workers of one trial run.
struct Run {
  const std::vector<Slot>* slots;
  const std::vector<Job>* jobs;
  const uint8_t* password;
  size_t passwordLength;
  int pim;
  uint64_t fileSize;
  std::atomic<size_t> next{0};
  std::atomic<bool> finished{false};  // a header opened, a stop came, or a library failed
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;
  bool failed = false;
  std::unique_ptr<XtsVolumeKeys> keys;
};

// The data area a header describes (at dataOffset, dataSize bytes) must lie after the first
// header and start inside the file.
bool SoundLayout(const XtsHeaderFields& fields, uint64_t dataOffset, uint64_t dataSize,
                 uint64_t fileSize) {
  if ((fields.flags & kHeaderFlagSystemEncryption) != 0) return false;
  if (fields.sectorSize != kXtsUnitBytes) return false;
  return dataOffset >= kXtsHeaderBytes && dataOffset < fileSize && dataSize >= kXtsUnitBytes;
}

// Tries every chain of the format on one slot with one derived key. The opened volume, or null.
std::unique_ptr<XtsVolumeKeys> TryChains(const Slot& slot, VolumeFormat format, HeaderKdf kdf,
                                         const uint8_t* derived, uint64_t fileSize, bool* failed) {
  SecureBuffer header(kXtsHeaderBytes);
  SecureObject<XtsHeaderFields> fields;
  const HeaderSignature wanted =
      format == VolumeFormat::kVeraCrypt ? HeaderSignature::kVeraCrypt : HeaderSignature::kTrueCrypt;
  for (int chain = 0; chain < kXtsChainCount; ++chain) {
    if (!FormatOffersChain(format, chain)) continue;
    std::string error;
    auto headerCipher = XtsChainCipher::Create(chain, derived, XtsEngine::kPreferred, &error);
    if (headerCipher == nullptr) {
      *failed = true;
      return nullptr;
    }
    std::memcpy(header.data(), slot.header, kXtsHeaderBytes);
    const size_t encrypted = kXtsHeaderBytes - kHeaderSaltBytes;
    if (!headerCipher->Transform(kDecrypt, header.data() + kHeaderSaltBytes, encrypted, 0,
                                 encrypted)) {
      *failed = true;
      return nullptr;
    }
    uint64_t dataOffset = 0, dataSize = 0;
    if (ParseXtsHeader(header.data(), fields.get()) != HeaderCheck::kOk ||
        fields->signature != wanted ||
        !ResolveXtsDataArea(*fields, slot.hidden, slot.position, fileSize, &dataOffset,
                            &dataSize) ||
        !SoundLayout(*fields, dataOffset, dataSize, fileSize) ||
        (slot.version3Only && fields->headerVersion != kTrueCryptVersion3Header)) {
      continue;
    }
    auto keys = std::make_unique<XtsVolumeKeys>();
    keys->format = format;
    keys->kdf = kdf;
    keys->chain = chain;
    keys->hidden = slot.hidden;
    keys->headerVersion = fields->headerVersion;
    keys->dataOffset = dataOffset;
    keys->dataSize = dataSize;
    keys->cipher = XtsChainCipher::Create(chain, fields->keyArea, XtsEngine::kPreferred, &error);
    if (keys->cipher == nullptr) {
      *failed = true;
      return nullptr;
    }
    // Without a twin the volume works as well, on one thread.
    keys->twin = XtsChainCipher::Create(chain, fields->keyArea, XtsEngine::kPreferred, &error);
    return keys;
  }
  return nullptr;
}

void Work(Run* run) {
  SecureBuffer derived(kHeaderKeyMaterialBytes);
  while (!run->finished.load()) {
    if (StopRequested()) break;
    const size_t index = run->next.fetch_add(1);
    if (index >= run->jobs->size()) break;
    const Job& job = (*run->jobs)[index];
    const Slot& slot = (*run->slots)[job.slot];
    const bool derived_ = DeriveXtsHeaderKey(job.format, job.kdf, run->pim, run->password,
                                             run->passwordLength, slot.header, derived.data(),
                                             &run->finished);
    // A derivation given up because the trials ended is no failure.
    bool failed = !derived_ && !run->finished.load();
    std::unique_ptr<XtsVolumeKeys> keys;
    if (derived_ && !run->finished.load()) {
      keys = TryChains(slot, job.format, job.kdf, derived.data(), run->fileSize, &failed);
    }
    derived.Wipe();
    {
      std::lock_guard<std::mutex> lock(run->mutex);
      ++run->done;
      if (failed) run->failed = true;
      // Of two headers opening at once the earlier job wins, so the result does not depend on
      // which worker was faster.
      if (keys != nullptr && run->keys == nullptr) run->keys = std::move(keys);
      if (failed || run->keys != nullptr) run->finished = true;
    }
    run->changed.notify_all();
  }
  run->changed.notify_all();
}

}  // namespace

bool FormatOffersKdf(VolumeFormat format, HeaderKdf kdf) {
  if (format == VolumeFormat::kTrueCrypt) return HeaderKdfDetails(kdf).trueCryptIterations > 0;
  return format == VolumeFormat::kVeraCrypt;
}

bool FormatOffersChain(VolumeFormat format, int chain) {
  if (chain < 0 || chain >= kXtsChainCount) return false;
  if (format == VolumeFormat::kTrueCrypt) return kXtsChains[chain].trueCrypt;
  return format == VolumeFormat::kVeraCrypt;
}

bool DeriveXtsHeaderKey(VolumeFormat format, HeaderKdf kdf, int pim, const uint8_t* password,
                        size_t passwordLength, const uint8_t* salt, uint8_t* out,
                        const std::atomic<bool>* cancel) {
  if (!FormatOffersKdf(format, kdf)) return false;
  if (kdf == HeaderKdf::kArgon2id) {
    return DeriveArgon2id(password, passwordLength, salt, kHeaderSaltBytes,
                          VeraCryptArgon2Cost(pim), nullptr, 0, nullptr, 0, out,
                          kHeaderKeyMaterialBytes);
  }
  return DerivePbkdf2Cancellable(kdf, password, passwordLength, salt, kHeaderSaltBytes,
                                 Iterations(format, kdf, pim), out, kHeaderKeyMaterialBytes,
                                 cancel);
}

XtsTrialResult TryXtsHeaders(int fd, uint64_t fileSize, const uint8_t* password,
                             size_t passwordLength, const XtsTrialOptions& options,
                             std::unique_ptr<XtsVolumeKeys>* keys, std::string* error) {
  keys->reset();
  if (!RegisterXtsCiphers()) {
    *error = "Cannot register the ciphers.";
    return XtsTrialResult::kFailed;
  }
  // The header slots: read on this thread, before any worker starts.
  std::vector<Slot> slots;
  auto addSlot = [&](uint64_t position, bool hidden, bool version3Only = false) {
    if (position + kXtsHeaderBytes > fileSize) return true;
    Slot slot{position, hidden, version3Only, {}};
    if (!ReadAt(fd, position, slot.header, kXtsHeaderBytes)) return false;
    slots.push_back(slot);
    return true;
  };
  bool read = true;
  if (!options.backup) {
    if (options.standard) read = addSlot(0, false);
    if (options.hidden && read) read = addSlot(kXtsHiddenHeaderOffset, true);
    // TrueCrypt 5's hidden header lies near the end instead, where a later header has nothing.
    const bool version3Place = fileSize >= kXtsVersion3HiddenTrailer + 2 * kXtsHeaderBytes &&
                               fileSize - kXtsVersion3HiddenTrailer != kXtsHiddenHeaderOffset;
    if (options.hidden && options.trueCrypt && version3Place && read)
      read = addSlot(fileSize - kXtsVersion3HiddenTrailer, true, true);
  } else if (fileSize >= 2 * kXtsBackupAreaBytes) {
    if (options.standard) read = addSlot(fileSize - kXtsBackupAreaBytes, false);
    if (options.hidden && read) read = addSlot(fileSize - kXtsHeaderAreaBytes, true);
  }
  if (!read) {
    *error = "Cannot read the volume header: " + SystemErrorText(errno);
    return XtsTrialResult::kFailed;
  }

  std::vector<Job> jobs;
  for (int s = 0; s < static_cast<int>(slots.size()); ++s) {
    for (VolumeFormat format : {VolumeFormat::kTrueCrypt, VolumeFormat::kVeraCrypt}) {
      if (format == VolumeFormat::kTrueCrypt ? !options.trueCrypt : !options.veraCrypt) continue;
      if (slots[s].version3Only && format != VolumeFormat::kTrueCrypt) continue;
      for (const HeaderKdfInfo& info : kHeaderKdfs) {
        if (options.kdf != nullptr && options.kdf->kdf != info.kdf) continue;
        if (!FormatOffersKdf(format, info.kdf)) continue;
        jobs.push_back({s, format, info.kdf, DerivationCost(format, info.kdf, options.pim)});
      }
    }
  }
  // Cheapest first; equal costs keep the order above (standard before hidden, table order).
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const Job& a, const Job& b) { return a.cost < b.cost; });
  if (jobs.empty()) return XtsTrialResult::kNoMatch;

  Run run;
  run.slots = &slots;
  run.jobs = &jobs;
  run.password = password;
  run.passwordLength = passwordLength;
  run.pim = options.pim;
  run.fileSize = fileSize;
  int threads = options.threads > 0 ? options.threads
                                    : static_cast<int>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, static_cast<int>(jobs.size()));
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) workers.emplace_back(Work, &run);
  {
    std::unique_lock<std::mutex> lock(run.mutex);
    int shown = -1;
    for (;;) {
      const bool allDone = run.done == static_cast<int>(jobs.size());
      if (run.done != shown && options.progress) {
        shown = run.done;
        const int done = run.done;
        lock.unlock();
        options.progress(done, static_cast<int>(jobs.size()));
        lock.lock();
      }
      if (allDone || run.keys != nullptr || run.failed) break;
      // A stop request arrives from a signal handler or another thread without a notification;
      // look at it a few times a second.
      if (StopRequested()) {
        run.finished = true;
        break;
      }
      run.changed.wait_for(lock, std::chrono::milliseconds(200));
    }
  }
  for (std::thread& worker : workers) worker.join();
  if (run.keys != nullptr) {
    run.keys->backupHeader = options.backup;
    *keys = std::move(run.keys);
    return XtsTrialResult::kOpened;
  }
  if (run.failed) {
    *error = "A key derivation or cipher failed.";
    return XtsTrialResult::kFailed;
  }
  if (StopRequested()) return XtsTrialResult::kStopped;
  return XtsTrialResult::kNoMatch;
}
