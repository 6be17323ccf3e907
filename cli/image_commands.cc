// SPDX-License-Identifier: GPL-3.0-or-later
// decrypt and encrypt: whole volumes between containers and plain FAT images.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/password_input.h"
#include "cli/replace_choice.h"
#include "cli/session.h"
#include "container/volume_image.h"
#include "container/volume_stream.h"
#include "platform/host_folder.h"
#include "platform/stop_request.h"
#include "volume/header_kdf.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_volume.h"

// Turns a container into a plain image or byte stream, and a plain image into a new container.
// Both commands settle all usage errors before a container is opened or a password read.
// RunDecrypt works on a container from OpenForCommand, and once that is open each way out hands it
// to CloseForCommand together with the status so far. RunEncrypt opens none: it gathers the
// choices in an EncryptOptions and passes them to EncryptImageToContainer. When a stop was
// requested, a failed transfer keeps its failure status but prints no error.
int RunDecrypt(const CommandLine& line) {
  if (line.operands.size() != 2) return UsageError("decrypt takes a container and an image");
  ReplaceMode preset;
  if (!ReplacePreset(line, &preset)) return UsageError("--replace takes ask, all or none");
  const std::string& image = line.operands[1];
  if (image == "-") {
    // The plaintext volume to standard output, as a stream; never onto a terminal.
    if (::isatty(STDOUT_FILENO)) return UsageError("decrypt C - writes the volume to standard "
                                                   "output, which is a terminal");
    auto container = OpenForCommand(line, line.operands[0]);
    if (!container) return kExitFailed;
    const bool streamed = StreamVolume(*container, STDOUT_FILENO);
    if (!streamed && !StopRequested()) PrintContainerError(*container, container->errorText);
    return CloseForCommand(std::move(container), streamed ? kExitOk : kExitFailed);
  }
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  // Stays false for every preset but YesToAll, also when Ask finds nothing at the path, so
  // DecryptVolumeToImage is then told not to replace.
  bool replace = preset == ReplaceMode::YesToAll;
  HostPathInfo existing;
  if (preset == ReplaceMode::Ask && InspectHostPath(image, &existing, HostLinks::kKeep) &&
      !existing.folder) {
    ProgressLine progress;
    // The slash stays with the folder, so the two parts join back to the path: "out/disk.img"
    // gives "out/" and "disk.img", while a bare "disk.img" gives an empty folder.
    const size_t slash = image.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : image.substr(0, slash + 1);
    // The size is reported in units of 1048576 bytes and may have a fraction: 1.5 becomes 1572864
    // bytes. It is only shown in the question.
    const uint64_t volumeBytes = static_cast<uint64_t>(TotalMegabytes(*container) * 1048576.0);
    ReplaceAnswer answer = AskOnTerminal(
        {folder, image.substr(folder.size()), existing.size, volumeBytes},
        progress);
    replace = answer == ReplaceAnswer::Yes || answer == ReplaceAnswer::YesToAll;
    // Only Cancel ends the command here; a refusal goes on to DecryptVolumeToImage with `replace`
    // false.
    if (answer == ReplaceAnswer::Cancel) return CloseForCommand(std::move(container), kExitFailed);
  }
  bool failed = !DecryptVolumeToImage(*container, image, replace);
  if (failed && !StopRequested()) PrintContainerError(*container, container->errorText);
  return CloseForCommand(std::move(container), failed ? kExitFailed : kExitOk);
}

int RunEncrypt(const CommandLine& line) {
  if (line.operands.size() != 2) return UsageError("encrypt takes an image and a container");
  EncryptOptions options;
  options.format = VolumeFormat::kVeraCrypt;  // as create: VeraCrypt, AES, SHA-512 unless told
  if (line.format && !ParseVolumeFormat(*line.format, &options.format))
    return UsageError("--format takes tc-lrw, tc or vc");
  const bool lrw = options.format == VolumeFormat::kTrueCryptLrw;
  if (lrw && line.chain) {
    char* end = nullptr;
    long chain = std::strtol(line.chain->c_str(), &end, 10);
    // The empty text needs its own test, since strtol turns it into 0 with nothing left over. "3x"
    // fails because `end` stops at the x, and a number too large for long is clamped to a limit
    // outside 0 to 10.
    if (line.chain->empty() || *end != '\0' || chain < 0 || chain > 10)
      return UsageError("--chain takes a number from 0 to 10");
    options.chainId = static_cast<int>(chain);
  }
  if (!lrw) {
    options.chainId = FindXtsChain(line.chain ? line.chain->c_str() : "AES");
    if (!FormatOffersChain(options.format, options.chainId))
      return UsageError("--chain takes a cipher chain the format offers, e.g. AES-Twofish");
  }
  if (lrw && line.hash) {
    if (*line.hash != "rmd160" && *line.hash != "sha1" && *line.hash != "whirlpool")
      return UsageError("--hash takes rmd160, sha1 or whirlpool");
    options.hash = *line.hash;
  }
  if (!lrw) {
    options.hash = line.hash ? *line.hash : "sha512";
    const HeaderKdfInfo* prf = FindHeaderKdf(options.hash.c_str());
    // An unknown name gives null and must be caught before its `kdf` is read; a known PRF is still
    // refused when the chosen format does not offer it.
    if (prf == nullptr || !FormatOffersKdf(options.format, prf->kdf))
      return UsageError("--hash takes a PRF the format offers, e.g. sha512");
  }
  std::string pimError;
  if (!ParsePim(line.pim, &options.pim, pimError)) return UsageError(pimError);
  if (options.pim != 0 && options.format != VolumeFormat::kVeraCrypt)
    return UsageError("--pim is for --format vc only");
  options.keyfiles = line.keyfiles;
  const bool keyfiles = !line.keyfiles.empty();
  // Both or neither must be given. The hidden password is later read on the strength of
  // --hidden-image alone, with an empty prompt, so it relies on the file being there.
  if (line.hiddenImage.has_value() != line.hiddenPasswordFile.has_value())
    return UsageError("--hidden-image and --hidden-password-file go together");
  // Both buffers live until the function returns, because EncryptImageToContainer receives a
  // pointer into the first one.
  SecureBuffer password;
  SecureBuffer hiddenPassword;
  std::string error;
  if (!ReadPassword(line.passwordFile, "Password for the new container: ", password, error)) {
    PrintError("Cannot read the password: " + error);
    return kExitFailed;
  }
  // A password the format's own programs do not take would lock them out of the container.
  const size_t longest = MaxPasswordBytes(options.format);
  // The length is counted in bytes up to the first zero byte, so the buffer must be
  // zero-terminated and a UTF-8 "é" counts as two. A secret of exactly `longest` bytes still
  // passes.
  auto tooLong = [&](const SecureBuffer& secret, const char* which) {
    const size_t length = std::strlen(reinterpret_cast<const char*>(secret.data()));
    if (length <= longest) return false;
    PrintError(std::string("Cannot use ") + which + ": it is " + std::to_string(length) +
               " bytes long, and " +
               (options.format == VolumeFormat::kVeraCrypt ? "VeraCrypt" : "TrueCrypt") +
               " takes at most " + std::to_string(longest) + ".");
    return true;
  };
  if (tooLong(password, "the password")) return kExitFailed;
  // A zero first byte means an empty password. With keyfiles it is accepted without confirmation,
  // as they also go into the key.
  if (password[0] == 0 && !keyfiles && !ConfirmEmptyPassword(STDIN_FILENO, line.allowEmptyPassword, error)) {
    PrintError("Cannot use the password: " + error);
    return kExitFailed;
  }
  if (line.hiddenImage) {
    if (!ReadPassword(line.hiddenPasswordFile, "", hiddenPassword, error)) {
      PrintError("Cannot read the hidden volume's password: " + error);
      return kExitFailed;
    }
    if (tooLong(hiddenPassword, "the hidden volume's password")) return kExitFailed;
    // The one --keyfile list counts for the hidden volume as well, so it excuses an empty password
    // here too.
    if (hiddenPassword[0] == 0 && !keyfiles &&
        !ConfirmEmptyPassword(STDIN_FILENO, line.allowEmptyPassword, error)) {
      PrintError("Cannot use the hidden volume's password: " + error);
      return kExitFailed;
    }
    options.hiddenImage = *line.hiddenImage;
    options.hiddenPassword = reinterpret_cast<const char*>(hiddenPassword.data());
  }
  wxString message;
  if (!EncryptImageToContainer(line.operands[0], line.operands[1],
                               reinterpret_cast<const char*>(password.data()), options, message)) {
    // The message is reported against the container's path, even if the image was the cause.
    if (!StopRequested()) PrintPathError(line.operands[1], message);
    return kExitFailed;
  }
  return kExitOk;
}
