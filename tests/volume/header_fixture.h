// SPDX-License-Identifier: GPL-3.0-or-later
// Containers of every generation with a hidden volume, and a look at what their headers open,
// for the tests of new header keys and of header backups.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "container_fixture.h"
#include "platform/host_file.h"
#include "volume/container_device.h"
#include "volume/header_rekey.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_volume.h"

using Bytes = std::vector<uint8_t>;

inline std::span<const uint8_t> Span(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct Made {
  const char* name;
  VolumeFormat format;
  uint16_t trueCryptVersion;
  bool hidden;  // the hidden volume's password is changed
  int headers;  // headers that volume has
};

inline const Made kMade[] = {
    {"VeraCrypt standard", VolumeFormat::kVeraCrypt, 5, false, 2},
    {"VeraCrypt hidden", VolumeFormat::kVeraCrypt, 5, true, 2},
    {"TrueCrypt 7 standard", VolumeFormat::kTrueCrypt, 5, false, 2},
    {"TrueCrypt 7 hidden", VolumeFormat::kTrueCrypt, 5, true, 2},
    {"TrueCrypt 5 standard", VolumeFormat::kTrueCrypt, 3, false, 1},
    {"TrueCrypt 5 hidden", VolumeFormat::kTrueCrypt, 3, true, 1},
    {"TrueCrypt 4 standard", VolumeFormat::kTrueCryptLrw, 5, false, 1},
    {"TrueCrypt 4 hidden", VolumeFormat::kTrueCryptLrw, 5, true, 1},
};

class HeaderFixture : public ContainerFixture {
 protected:
  static constexpr size_t kOuterSectors = 40;
  static constexpr size_t kHiddenSectors = 24;

  // A container of `made` with a hidden volume: passwords "outer" and "hidden", PIM 1 on
  // VeraCrypt so that derivations stay quick.
  std::string Make(const std::string& name, const Made& made) {
    outerImage_ = Image(kOuterSectors, 0x11);
    hiddenImage_ = Image(kHiddenSectors, 0x77);
    BuildOptions options;
    options.containerPath = PathFor(name);
    options.format = made.format;
    options.trueCryptHeaderVersion = made.trueCryptVersion;
    auto fill = [&](VolumeSource& source, const char* password, const Bytes& image) {
      source.password = password;
      source.xtsChain = FindXtsChain("Serpent-AES");
      source.chainId = 3;
      source.kdf = HeaderKdf::kSha512;
      source.pim = made.format == VolumeFormat::kVeraCrypt ? 1 : 0;
      source.imageBytes = image;
    };
    fill(options.outer, "outer", outerImage_);
    options.withHidden = true;
    fill(options.hidden, "hidden", hiddenImage_);
    std::string error;
    EXPECT_TRUE(BuildContainer(options, &error)) << error;
    return options.containerPath;
  }

  static bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }

  // The first sector of the volume `password` opens (with `pim`), through its primary header or,
  // with `backup`, its backup one; empty when none opens.
  Bytes FirstSector(const std::string& path, const Made& made, const std::string& password,
                    int pim, bool backup) {
    const int fd = OpenContainerFile(path);
    EXPECT_GE(fd, 0);
    const uint64_t size = ReadAll(path).size();
    Bytes sector;
    if (made.format == VolumeFormat::kTrueCryptLrw) {
      if (!backup) {
        Bytes file = ReadAll(path), raw = RawHeaders(file), decrypted(448);
        auto context = DecryptVolumeHeader(raw.data(), decrypted.data(), password.c_str(),
                                           password.size());
        if (context != nullptr) {
          CryptoContext* c = context->get();
          if (c->hiddenVolume) {
            EXPECT_TRUE(HiddenDataOffset(size, c->dataOffset, &c->dataOffset));
          }
          ContainerDevice device(fd, c);
          sector.resize(512);
          EXPECT_EQ(ReadSectors(&device, 0, 1, sector.data()), 0);
        }
      }
    } else {
      XtsTrialOptions trials;
      trials.trueCrypt = made.format == VolumeFormat::kTrueCrypt;
      trials.veraCrypt = made.format == VolumeFormat::kVeraCrypt;
      trials.kdf = &HeaderKdfDetails(HeaderKdf::kSha512);
      trials.pim = pim;
      trials.backup = backup;
      std::unique_ptr<XtsVolumeKeys> keys;
      std::string error;
      if (TryXtsHeaders(fd, size, Span(password).data(), password.size(), trials, &keys,
                        &error) == XtsTrialResult::kOpened) {
        ContainerDevice device(fd, keys.get());
        sector.resize(512);
        EXPECT_EQ(ReadSectors(&device, 0, 1, sector.data()), 0);
      }
    }
    CloseFile(fd);
    return sector;
  }

  int OldPim(const Made& made) const { return made.format == VolumeFormat::kVeraCrypt ? 1 : 0; }
  int NewPim(const Made& made) const { return made.format == VolumeFormat::kVeraCrypt ? 2 : 0; }

  // Rekeys `path` from the volume's password to "changed" (PIM 2 on VeraCrypt) through `write`.
  RekeyResult Rekey(const std::string& path, const Made& made, const HeaderWrite& write,
                    RekeyReport* report, std::string* error) {
    RekeyTrials trials;
    trials.lrw = made.format == VolumeFormat::kTrueCryptLrw;
    trials.xts.trueCrypt = made.format == VolumeFormat::kTrueCrypt;
    trials.xts.veraCrypt = made.format == VolumeFormat::kVeraCrypt;
    trials.xts.kdf = &HeaderKdfDetails(HeaderKdf::kSha512);
    trials.xts.pim = OldPim(made);
    NewHeaderKey next;
    next.password = Span(changed_);
    next.pim = NewPim(made);
    const int fd = OpenContainerFile(path, FileAccess::kReadWrite);
    EXPECT_GE(fd, 0);
    const RekeyResult result =
        RekeyVolumeHeaders(fd, ReadAll(path).size(), Span(made.hidden ? "hidden" : "outer"),
                           trials, next, write ? write : FileHeaderWrite(fd), report, error);
    CloseFile(fd);
    return result;
  }

  Bytes outerImage_, hiddenImage_;
  const std::string changed_ = "changed";
};

