// lazarine-cli: the recovery engine from the command line, for scripts and users without a display.
#include "cli/CliCommon.h"
#include "platform/Drives.h"
#include "platform/ImageContainer.h"
#include "platform/ProgramPath.h"
#include "platform/RawDevice.h"
#include "volume/BootSector.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>

namespace {

const char* const kUsage =
    "usage: lazarine-cli [--image PATH[=X:]]... [--json] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  drives                      list the drives: letter, type, backing, file-system code\n"
    "  detect DRIVE                print the file-system code of DRIVE (16, 32, 64, 128 or 0)\n"
    "  browse DRIVE FOLDER         deleted entries of one folder (FAT, exFAT)\n"
    "  find DRIVE [--folder F] [--mask M] [--free-space] [--state S,...]\n"
    "                              search the drive for deleted files; --state keeps those\n"
    "                              intact, partial, overwritten or unknown\n"
    "  restore DRIVE --to DIR [--report FILE] (--all | FOLDER NAME...)\n"
    "                              copy deleted files into DIR; --report writes a JSON Lines\n"
    "                              report with the SHA-256 of each file written\n"
    "  wipe DRIVE FOLDER NAME...   remove the entries of deleted files from the volume\n"
    "  preview DRIVE FOLDER NAME   show the start of a deleted file as text\n"
    "\n"
    "With --image, only the named images are drives; they take C:, D:, ... in order unless a\n"
    "letter is given. Without it, the system's drives and LAZARINE_IMAGES are used.\n";

std::string KindText(const platform::DriveInfo& drive) {
    if (drive.isImage)
        return "image";
    return drive.kind == platform::DriveKind::Removable ? "removable" : "fixed";
}

int RunDrives(CliContext& context) {
    std::vector<std::vector<std::string>> rows{{"Drive", "Type", "Backing", "FileSystem"}};
    std::string json = "[";
    for (const auto& drive : platform::DriveTable::Enumerate()) {
        const int code = DetectFileSystem(drive.letter);
        std::string backing = drive.backingPath;
        if (drive.partitionNumber > 0)
            backing += " (partition " + std::to_string(drive.partitionNumber) + ")";
        const std::string damage = drive.isImage ? platform::ImageDamage(drive.backingPath) : "";
        if (!damage.empty())
            backing += " (damaged: " + damage + ")";
        rows.push_back({drive.letter, KindText(drive), backing, std::to_string(code)});
        if (json.size() > 1)
            json += ",";
        json += "{\"drive\":" + JsonString(drive.letter) +
                ",\"type\":" + JsonString(KindText(drive)) +
                ",\"backing\":" + JsonString(drive.backingPath) +
                ",\"partition\":" + std::to_string(drive.partitionNumber) +
                ",\"fileSystem\":" + std::to_string(code) +
                (damage.empty() ? "" : ",\"damage\":" + JsonString(damage)) + "}";
    }
    if (context.json)
        *context.out << json << "]\n";
    else
        PrintTable(*context.out, rows);
    return cli_exit::kOk;
}

// Message for a drive that cannot be read; empty when it can.
std::string DriveProblem(const std::string& letter) {
    const auto drive = platform::DriveTable::Find(letter);
    if (!drive)
        return "drive " + letter + " not found";
    platform::AccessError error = platform::AccessError::None;
    if (platform::OpenRawDevice(drive->backingPath, drive->offsetBytes, drive->sizeBytes, false,
                                error))
        return {};
    const std::string reason = " (" + platform::LastOpenErrorText() + ")";
    switch (error) {
    case platform::AccessError::AccessDenied:
        // Only a refusal of rights is a permission problem; see PERMISSIONS in the manual.
        return "no permission to read " + drive->backingPath + reason +
               "; reading a raw device needs read rights on it";
    case platform::AccessError::NotFound:
        return drive->backingPath + " not found" + reason;
    case platform::AccessError::Unsupported:
        return "cannot read " + drive->backingPath + ": " + platform::LastOpenErrorText();
    default:
        return "cannot read " + drive->backingPath + reason;
    }
}

// Reports a damaged image container before its drive is read (its unreadable parts then count
// as unreadable sectors). True when it is damaged.
bool WarnIfDamaged(CliContext& context, const std::string& letter) {
    const auto drive = platform::DriveTable::Find(letter);
    if (!drive || !drive->isImage)
        return false;
    const std::string damage = platform::ImageDamage(drive->backingPath);
    if (damage.empty())
        return false;
    *context.err << "lazarine-cli: warning: drive " << letter
                 << " is damaged: " << EscapeForTable(damage)
                 << "; what cannot be read counts as unreadable sectors\n";
    return true;
}

// Names each image of LAZARINE_IMAGES that could not be attached, with its reason. True when any
// was left out.
bool WarnOfImagesLeftOut(const std::vector<platform::ImageAttachFailure>& failures) {
    for (const auto& failure : failures)
        std::cerr << "lazarine-cli: warning: LAZARINE_IMAGES: cannot attach "
                  << EscapeForTable(failure.path) << ": " << EscapeForTable(failure.reason) << "\n";
    return !failures.empty();
}

struct ImageArgument {
    std::string path;
    std::string letter; // as given, empty for the next free one
};

// "PATH" or "PATH=X:". A path that exists as given is taken whole, even with a '=' in it; a short
// text after the last '=' is meant as a letter, so a wrong one is named rather than taken for
// part of the path.
ImageArgument SplitImageArgument(const std::string& value) {
    const auto equals = value.rfind('=');
    std::error_code error;
    if (equals == std::string::npos || std::filesystem::exists(value, error))
        return {value, {}};
    const std::string letter = value.substr(equals + 1);
    const bool meantAsLetter =
        !letter.empty() && letter.size() <= 4 && letter.find_first_of("/.") == std::string::npos;
    if (!meantAsLetter)
        return {value, {}};
    return {value.substr(0, equals), letter};
}

// Attaches the images of the command line, those with a letter first so that the others take
// the letters left. The exit code to end with when one cannot be attached.
std::optional<int> AttachImages(const std::vector<ImageArgument>& images) {
    std::map<std::string, std::string> pathOfLetter;
    for (const auto& image : images) {
        if (image.letter.empty())
            continue;
        const std::string letter = platform::NormaliseDriveLetter(image.letter);
        if (letter.empty())
            continue; // named when attached
        if (const auto [held, added] = pathOfLetter.emplace(letter, image.path); !added) {
            std::cerr << "lazarine-cli: drive letter " << letter << " given twice ("
                      << EscapeForTable(held->second) << " and " << EscapeForTable(image.path)
                      << ")\n";
            return cli_exit::kUsage;
        }
    }
    std::vector<ImageArgument> ordered;
    std::copy_if(images.begin(), images.end(), std::back_inserter(ordered),
                 [](const ImageArgument& image) { return !image.letter.empty(); });
    std::copy_if(images.begin(), images.end(), std::back_inserter(ordered),
                 [](const ImageArgument& image) { return image.letter.empty(); });
    for (const auto& image : ordered) {
        using Error = platform::DriveTable::AttachError;
        Error error = Error::None;
        platform::DriveTable::AttachImage(image.path, image.letter, &error);
        switch (error) {
        case Error::None:
            continue;
        case Error::NotFound:
            std::cerr << "lazarine-cli: cannot open image " << EscapeForTable(image.path)
                      << " (missing, empty or unreadable)\n";
            return cli_exit::kFailed;
        case Error::Unsupported:
        case Error::Unreadable:
            std::cerr << "lazarine-cli: cannot open image " << EscapeForTable(image.path) << ": "
                      << EscapeForTable(platform::LastOpenErrorText()) << "\n";
            return cli_exit::kFailed;
        case Error::BadLetter:
            std::cerr << "lazarine-cli: --image " << EscapeForTable(image.path) << ": "
                      << EscapeForTable(image.letter) << " is not a drive letter (A: to Z:)\n";
            return cli_exit::kUsage;
        case Error::LetterTaken:
            std::cerr << "lazarine-cli: --image " << EscapeForTable(image.path) << ": drive letter "
                      << platform::NormaliseDriveLetter(image.letter)
                      << " is taken by a partition of another image\n";
            return cli_exit::kUsage;
        case Error::NoFreeLetter:
            std::cerr << "lazarine-cli: no drive letter left for " << EscapeForTable(image.path)
                      << "\n";
            return cli_exit::kUsage;
        }
    }
    return std::nullopt;
}

// An option that takes a value but is given none (the last argument, or followed by another
// option), or nothing when every one has its value.
std::optional<std::string> OptionWithoutValue(const std::vector<std::string>& args) {
    static const char* const kValueOptions[] = {"--to", "--mask", "--folder", "--temp"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        for (const char* option : kValueOptions) {
            if (args[i] == option && (i + 1 == args.size() || args[i + 1].rfind("--", 0) == 0))
                return option;
        }
    }
    return std::nullopt;
}

// The verb of `context` on a drive that can be read.
int RunVerbOnDrive(CliContext& context, const std::string& letter) {
    // The folder for restored files is checked before the volume is read, alike for both file
    // systems.
    if (context.verb == "restore") {
        CliContext probe = context;
        if (const auto to = probe.TakeOption("--to"); to && !to->empty()) {
            if (const auto refused = RefuseSaveFolder(context, *to, letter))
                return *refused;
        }
        // The report must not be written onto the volume being read either.
        if (const auto report = probe.TakeOption("--report"); report && !report->empty()) {
            std::error_code error;
            const auto folder = std::filesystem::absolute(*report, error).parent_path();
            if (const auto refused = RefuseSaveFolder(context, error ? "." : folder, letter))
                return *refused;
        }
    }
    const std::uint8_t code = DetectFileSystem(letter);
    if (context.verb == "detect") {
        *context.out << int(code) << "\n";
        return cli_exit::kOk;
    }
    Geometry.FileSystemCode = code;
    if (code == 16 || code == 32)
        return RunFatVerb(context, letter);
    if (code == 64)
        return RunNtfsVerb(context, letter);
    if (code == kExfatFileSystemCode)
        return RunExfatVerb(context, letter);
    *context.err << "lazarine-cli: The software supports only FAT and NTFS file systems !\n";
    return cli_exit::kFailed;
}

int RunOnDrive(CliContext& context) {
    if (const auto option = OptionWithoutValue(context.args)) {
        *context.err << "lazarine-cli: " << context.verb << ": " << *option << " needs a value\n";
        return cli_exit::kUsage;
    }
    if (context.args.empty()) {
        *context.err << "lazarine-cli: " << context.verb << ": missing DRIVE\n";
        return cli_exit::kUsage;
    }
    const std::string letter = platform::NormaliseDriveLetter(context.args.front());
    if (letter.empty()) {
        *context.err << "lazarine-cli: not a drive: " << EscapeForTable(context.args.front())
                     << "\n";
        return cli_exit::kUsage;
    }
    context.args.erase(context.args.begin());
    if (const std::string problem = DriveProblem(letter); !problem.empty()) {
        *context.err << "lazarine-cli: " << problem << "\n";
        return cli_exit::kFailed;
    }
    const bool damaged = WarnIfDamaged(context, letter);
    const int exitCode = RunVerbOnDrive(context, letter);
    return damaged && exitCode == cli_exit::kOk ? cli_exit::kFailed : exitCode;
}

} // namespace

int main(int argc, char** argv) {
    // The working tables belong beside the program, as in the windows, never in the folder the
    // tool happens to be started from.
    WorkingTablesFolder = platform::ExecutableFolder();
    CliContext context;
    context.out = &std::cout;
    context.err = &std::cerr;
    std::vector<ImageArgument> images;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (context.verb.empty() && (arg == "--image" || arg.rfind("--image=", 0) == 0)) {
            const std::string value =
                arg == "--image" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(8);
            images.push_back(SplitImageArgument(value));
            if (images.back().path.empty()) {
                std::cerr << "lazarine-cli: --image needs a path\n";
                return cli_exit::kUsage;
            }
        } else if (arg == "--json") {
            context.json = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return cli_exit::kOk;
        } else if (context.verb.empty()) {
            context.verb = arg;
        } else {
            context.args.push_back(arg);
        }
    }
    bool imagesLeftOut = false;
    if (!images.empty()) {
        platform::DriveTable::SetImagesOnly(true);
        if (const auto failed = AttachImages(images))
            return *failed;
    } else {
        imagesLeftOut = WarnOfImagesLeftOut(platform::DriveTable::AttachFromEnvironment());
    }
    if (context.verb.empty()) {
        std::cerr << kUsage;
        return cli_exit::kUsage;
    }
    if (context.verb == "drives") {
        // A list without a drive the user named is not a success.
        const int exitCode = RunDrives(context);
        return imagesLeftOut && exitCode == cli_exit::kOk ? cli_exit::kFailed : exitCode;
    }
    static const char* const kDriveVerbs[] = {"detect",  "browse", "find",
                                              "restore", "wipe",   "preview"};
    for (const char* verb : kDriveVerbs) {
        if (context.verb == verb)
            return RunOnDrive(context);
    }
    std::cerr << "lazarine-cli: unknown command: " << EscapeForTable(context.verb) << "\n";
    return cli_exit::kUsage;
}
