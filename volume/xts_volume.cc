// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/xts_volume.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/abandonable_work.h"
#include "platform/host_file.h"
#include "platform/secure_buffer.h"
#include "platform/signal_free_thread.h"
#include "platform/stop_request.h"
#include "platform/usable_cpus.h"
#include "volume/xts_header.h"

namespace {

// Relative cost of one PBKDF2 iteration over all output blocks of kHeaderKeyMaterialBytes, by
// PRF (SHA-512 = 1), as bench/header_trials_bench measured them with libgcrypt 1.10: more output
// blocks for shorter hashes, slower compression for some. Orders the derivations only.
double IterationWeight(HeaderKdf kdf) {
  switch (kdf) {
    case HeaderKdf::kSha512:
      return 1.0;
    case HeaderKdf::kBlake2s:
      return 1.25;
    case HeaderKdf::kSha256:
      return 0.55;
    case HeaderKdf::kRipemd160:
      return 2.2;
    case HeaderKdf::kWhirlpool:
      return 2.7;
    case HeaderKdf::kStreebog:
      return 7.8;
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

// Estimated cost of one PBKDF2 derivation, in SHA-512 iterations.
double DerivationCost(VolumeFormat format, HeaderKdf kdf, int pim) {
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
  int blocks;  // PBKDF2 output blocks; 1 for Argon2id
};

// A PBKDF2 piece: one output block of a job.
struct Piece {
  int job;
  int block;
};

// Room for one job's key material: whole output blocks (RIPEMD-160 needs 10 x 20 bytes).
constexpr size_t kMaterialStride = 256;

// The state shared by the threads of one trial run. The pieces are handed out in order through
// `next`; `finished` tells every thread to give up its piece (a header opened, a stop came, a
// library failed) and is what the derivations poll.
struct Run {
  const std::vector<Slot>* slots;
  const std::vector<Job>* jobs;      // the PBKDF2 jobs, then the Argon2id ones
  const std::vector<Piece>* pieces;  // the PBKDF2 pieces
  size_t firstArgon2 = 0;            // index in *jobs of the first Argon2id job
  const XtsTrialOptions* options;
  const uint8_t* password;
  size_t passwordLength;
  uint64_t fileSize;
  uint8_t* material;                         // kMaterialStride bytes per PBKDF2 job, locked
  std::unique_ptr<std::atomic<int>[]> left;  // blocks still to derive, per PBKDF2 job
  std::atomic<size_t> next{0};
  std::atomic<bool> finished{false};
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex:
  int done = 0;               // jobs tried to the end
  int workers = 0;            // PBKDF2 workers still running
  bool handedOut = false;     // every PBKDF2 piece has been taken
  bool argon2Ended = false;   // the Argon2id thread has ended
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
  auto keys = UnlockXtsHeader(
      slot.header, format, kdf, derived,
      [&](const XtsHeaderFields& fields, uint64_t* dataOffset, uint64_t* dataSize) {
        return ResolveXtsDataArea(fields, slot.hidden, slot.position, fileSize, dataOffset,
                                  dataSize) &&
               SoundLayout(fields, *dataOffset, *dataSize, fileSize) &&
               (!slot.version3Only || fields.headerVersion == kTrueCryptVersion3Header);
      },
      failed);
  if (keys != nullptr) keys->hidden = slot.hidden;
  return keys;
}

XtsTrialUnit UnitOf(const Run& run, const Job& job, int block) {
  return {job.format, job.kdf, (*run.slots)[job.slot].hidden, block, job.blocks};
}

// Records a job tried to its end (keys when its header opened) or a failure, and wakes the
// calling thread. The first header to open wins and ends the trials.
void Finish(Run* run, std::unique_ptr<XtsVolumeKeys> keys, bool failed, bool tried) {
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    if (tried) ++run->done;
    if (failed) run->failed = true;
    if (keys != nullptr && run->keys == nullptr) run->keys = std::move(keys);
    if (failed || run->keys != nullptr) run->finished = true;
  }
  run->changed.notify_all();
}

// A PBKDF2 worker: takes pieces in order until none is left or the trials end. The worker that
// derives a job's last block tries the chains on the whole key.
void WorkPbkdf2(Run* run) {
  while (!run->finished.load() && !StopRequested()) {
    const size_t index = run->next.fetch_add(1);
    if (index >= run->pieces->size()) break;
    const Piece& piece = (*run->pieces)[index];
    const Job& job = (*run->jobs)[piece.job];
    const Slot& slot = (*run->slots)[job.slot];
    if (run->options->unitGate) run->options->unitGate(UnitOf(*run, job, piece.block), run->finished);
    uint8_t* material = run->material + piece.job * kMaterialStride;
    const size_t blockBytes = Pbkdf2BlockBytes(job.kdf);
    const bool derived = DerivePbkdf2Block(
        job.kdf, run->password, run->passwordLength, slot.header, kHeaderSaltBytes,
        Iterations(job.format, job.kdf, run->options->pim), piece.block + 1,
        material + piece.block * blockBytes, &run->finished);
    // A derivation given up because the trials ended is no failure.
    if (!derived) {
      if (!run->finished.load()) Finish(run, nullptr, true, false);
      break;
    }
    if (run->left[piece.job].fetch_sub(1) != 1) continue;
    bool failed = false;
    std::unique_ptr<XtsVolumeKeys> keys;
    if (!run->finished.load())
      keys = TryChains(slot, job.format, job.kdf, material, run->fileSize, &failed);
    WipeMemory(material, kMaterialStride);
    Finish(run, std::move(keys), failed, true);
  }
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    --run->workers;
    run->handedOut = true;  // a worker leaves only when nothing is left or the trials ended
  }
  run->changed.notify_all();
}

// The Argon2id jobs, one after the other: each holds up to 1 GiB while it runs.
void WorkArgon2(Run* run) {
  SecureBuffer derived(kHeaderKeyMaterialBytes);
  for (size_t j = run->firstArgon2; j < run->jobs->size(); ++j) {
    if (run->finished.load() || StopRequested()) break;
    const Job& job = (*run->jobs)[j];
    const Slot& slot = (*run->slots)[job.slot];
    if (run->options->unitGate) run->options->unitGate(UnitOf(*run, job, 0), run->finished);
    // On a thread of its own, with its own copies of the password and the salt: a stop lets
    // the trials return at once, and the derivation ends by itself at its next slice, up to
    // half a second later at 1 GiB.
    auto inputs = std::make_shared<SecureBuffer>(run->passwordLength + kHeaderSaltBytes);
    std::memcpy(inputs->data(), run->password, run->passwordLength);
    std::memcpy(inputs->data() + run->passwordLength, slot.header, kHeaderSaltBytes);
    const size_t length = run->passwordLength;
    const VolumeFormat format = job.format;
    const int pim = run->options->pim;
    const AbandonableResult derivation = RunAbandonable(
        [inputs, length, format, pim](uint8_t* out, const std::atomic<bool>& cancel) {
          return DeriveXtsHeaderKey(format, HeaderKdf::kArgon2id, pim, inputs->data(), length,
                                    inputs->data() + length, out, &cancel);
        },
        derived.data(), kHeaderKeyMaterialBytes,
        [run] { return run->finished.load() || StopRequested(); });
    inputs.reset();
    if (derivation != AbandonableResult::kDone) {
      if (derivation == AbandonableResult::kFailed && !run->finished.load())
        Finish(run, nullptr, true, false);
      break;
    }
    bool failed = false;
    std::unique_ptr<XtsVolumeKeys> keys;
    if (!run->finished.load())
      keys = TryChains(slot, job.format, job.kdf, derived.data(), run->fileSize, &failed);
    derived.Wipe();
    Finish(run, std::move(keys), failed, true);
  }
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    run->argon2Ended = true;
  }
  run->changed.notify_all();
}

}  // namespace

std::unique_ptr<XtsVolumeKeys> UnlockXtsHeader(const uint8_t* raw, VolumeFormat format,
                                               HeaderKdf kdf, const uint8_t* derived,
                                               const XtsHeaderAccept& accept, bool* failed) {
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
    std::memcpy(header.data(), raw, kXtsHeaderBytes);
    const size_t encrypted = kXtsHeaderBytes - kHeaderSaltBytes;
    if (!headerCipher->Transform(kDecrypt, header.data() + kHeaderSaltBytes, encrypted, 0,
                                 encrypted)) {
      *failed = true;
      return nullptr;
    }
    if (ParseXtsHeader(header.data(), fields.get()) != HeaderCheck::kOk ||
        fields->signature != wanted)
      continue;
    uint64_t dataOffset = fields->dataOffset, dataSize = fields->dataSize;
    if (!accept(*fields, &dataOffset, &dataSize)) continue;
    auto keys = std::make_unique<XtsVolumeKeys>();
    keys->format = format;
    keys->kdf = kdf;
    keys->chain = chain;
    keys->headerVersion = fields->headerVersion;
    keys->dataOffset = dataOffset;
    keys->dataSize = dataSize;
    keys->cipher = XtsChainCipher::Create(chain, fields->keyArea, XtsEngine::kPreferred, &error);
    if (keys->cipher == nullptr) {
      *failed = true;
      return nullptr;
    }
    // Without twins the volume works as well, on fewer threads.
    const int twins = std::min(UsableCpus() - 1, kMaxXtsTwins);
    for (int i = 0; i < twins; ++i) {
      auto twin = XtsChainCipher::Create(chain, fields->keyArea, XtsEngine::kPreferred, &error);
      if (twin == nullptr) break;
      keys->twins.push_back(std::move(twin));
    }
    return keys;
  }
  return nullptr;
}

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
                          kHeaderKeyMaterialBytes, cancel);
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

  std::vector<Job> jobs, argon2Jobs;
  for (int s = 0; s < static_cast<int>(slots.size()); ++s) {
    for (VolumeFormat format : {VolumeFormat::kTrueCrypt, VolumeFormat::kVeraCrypt}) {
      if (format == VolumeFormat::kTrueCrypt ? !options.trueCrypt : !options.veraCrypt) continue;
      if (slots[s].version3Only && format != VolumeFormat::kTrueCrypt) continue;
      for (const HeaderKdfInfo& info : kHeaderKdfs) {
        if (options.kdf != nullptr && options.kdf->kdf != info.kdf) continue;
        if (!FormatOffersKdf(format, info.kdf)) continue;
        if (info.kdf == HeaderKdf::kArgon2id) {
          argon2Jobs.push_back({s, format, info.kdf, 0, 1});
        } else {
          const int blocks = static_cast<int>((kHeaderKeyMaterialBytes + Pbkdf2BlockBytes(info.kdf) - 1) /
                                              Pbkdf2BlockBytes(info.kdf));
          jobs.push_back({s, format, info.kdf, DerivationCost(format, info.kdf, options.pim), blocks});
        }
      }
    }
  }
  // Cheapest first; equal costs keep the order above (standard before hidden, table order).
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const Job& a, const Job& b) { return a.cost < b.cost; });
  std::vector<Piece> pieces;
  for (int j = 0; j < static_cast<int>(jobs.size()); ++j) {
    for (int b = 0; b < jobs[j].blocks; ++b) pieces.push_back({j, b});
  }
  const size_t pbkdf2Jobs = jobs.size();
  jobs.insert(jobs.end(), argon2Jobs.begin(), argon2Jobs.end());
  if (jobs.empty()) return XtsTrialResult::kNoMatch;

  // Argon2id's cost grows with the PIM to half an hour a header: above the limit it is tried
  // only when asked for.
  const double argon2Seconds = Argon2Seconds(VeraCryptArgon2Cost(options.pim));
  bool argon2Allowed = !argon2Jobs.empty() &&
                       ((options.kdf != nullptr && options.kdf->kdf == HeaderKdf::kArgon2id) ||
                        argon2Seconds <= options.slowArgon2Seconds);

  SecureBuffer material(std::max<size_t>(1, pbkdf2Jobs) * kMaterialStride);
  Run run;
  run.slots = &slots;
  run.jobs = &jobs;
  run.pieces = &pieces;
  run.firstArgon2 = pbkdf2Jobs;
  run.options = &options;
  run.password = password;
  run.passwordLength = passwordLength;
  run.fileSize = fileSize;
  run.material = material.data();
  run.left = std::make_unique<std::atomic<int>[]>(pbkdf2Jobs + 1);
  for (size_t j = 0; j < pbkdf2Jobs; ++j) run.left[j] = jobs[j].blocks;
  int threads = options.threads > 0 ? options.threads : UsableCpus();
  threads = std::clamp(threads, 1, std::max(1, static_cast<int>(pieces.size())));
  if (pieces.empty()) threads = 0;
  run.workers = threads;
  run.handedOut = pieces.empty();
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) workers.push_back(SignalFreeThread([&run] { WorkPbkdf2(&run); }));
  std::thread argon2;
  bool argon2Started = false;
  {
    std::unique_lock<std::mutex> lock(run.mutex);
    int shown = -1;
    for (;;) {
      const int total = static_cast<int>(pbkdf2Jobs + (argon2Allowed ? argon2Jobs.size() : 0));
      if (run.done != shown && options.progress) {
        shown = run.done;
        const int done = run.done;
        lock.unlock();
        options.progress(done, total);
        lock.lock();
      }
      if (run.keys != nullptr || run.failed) break;
      // A stop request arrives from a signal handler or another thread without a notification;
      // look at it twenty times a second.
      if (StopRequested()) break;
      if (!argon2Started && !argon2Jobs.empty() && run.handedOut) {
        if (!argon2Allowed && run.workers == 0 && options.allowSlowArgon2) {
          // Every other trial found nothing: the question is worth asking now.
          lock.unlock();
          argon2Allowed = options.allowSlowArgon2(argon2Seconds);
          lock.lock();
          if (StopRequested()) break;
          if (!argon2Allowed && options.skippedArgon2Seconds != nullptr)
            *options.skippedArgon2Seconds = argon2Seconds;
          if (!argon2Allowed) run.argon2Ended = true;
        } else if (!argon2Allowed && run.workers == 0) {
          if (options.skippedArgon2Seconds != nullptr) *options.skippedArgon2Seconds = argon2Seconds;
          run.argon2Ended = true;
        }
        if (argon2Allowed) {
          argon2Started = true;
          argon2 = SignalFreeThread([&run] { WorkArgon2(&run); });
        }
      }
      if (run.workers == 0 && (argon2Jobs.empty() || run.argon2Ended)) break;
      run.changed.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  // Every piece still running gives up at its next look at the flag.
  run.finished = true;
  for (std::thread& worker : workers) worker.join();
  if (argon2.joinable()) argon2.join();
  material.Wipe();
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
