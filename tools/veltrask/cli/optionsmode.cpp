// The options mode of veltrask: veltrask [OPTIONS] INPUT..., for build pipelines. The
// command line is parsed with CLI11 (an unusable one is one "veltrask: error: ..." line and
// exit status 2, nothing converted); the inputs are expanded into the documents of the run,
// each with the base name of its output, and handed to the -j scheduler (jobs.cpp).
#include "veltrask/commandline.h"
#include "veltrask/system.h"
#include "veltrask/veltrask_version.h"
#include "veltrask/warningcodes.h"

#include "optionsmode.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace veltrask::cli
{

namespace fs = std::filesystem;

namespace
{
// The command line as CLI11 fills it in, before it becomes the run's options.
struct CommandLine
{
    RunOptions options;
    std::string szFormat = "text";
    std::string szXmlParser;
    std::string szColor = "auto";
    std::string szMaxOutputSize;
    std::vector<std::string> lsWarningOptions;
    std::vector<std::string> lsUnknownWarnings; // -W options naming no warning code
    bool bNoWarnings = false;
    bool bWarningsAsErrors = false;
    CLI::Option* pOutput = nullptr;
    CLI::Option* pOutputDir = nullptr;
};

// Refuses an empty value, which CLI11 would otherwise read as the option's default.
CLI::Validator NotEmpty(const std::string& szWhat)
{
    return CLI::Validator([szWhat](std::string& szValue)
                          { return szValue.empty() ? "empty value, " + szWhat + " expected" : ""; },
                          "");
}

// The options, in the order --help lists them.
void DefineOptions(CLI::App& app, CommandLine& line)
{
    RunOptions& options = line.options;
    app.set_version_flag("--version", std::string("veltrask ") + VELTRASK_VERSION);
    app.add_option("INPUT", options.lsInputs, "Documents or directories to convert")->required();
    line.pOutput =
        app.add_option("-o,--output", options.szOutput,
                       "Write the output of the one input to FILE; a FILE ending in .scene or "
                       ".object accepts only a document of that kind")
            ->type_name("FILE");
    line.pOutputDir = app.add_option("-d,--output-dir", options.szOutputDir,
                                     "Write every output into DIR (created if missing)")
                          ->type_name("DIR");
    line.pOutput->excludes(line.pOutputDir);
    app.add_flag("-k,--keep-going", options.bKeepGoing,
                 "Go on after an invalid document and convert the rest");
    app.add_option("-j,--jobs", options.uiJobs,
                   "Convert up to N documents at once (default 1; 0: one per core)")
        ->type_name("N")
        ->check(NotEmpty("a number"));
    app.add_option("--max-output-size", line.szMaxOutputSize,
                   "Refuse a document whose output would be larger than SIZE bytes (a number, "
                   "with K, M or G for KiB, MiB, GiB; default 1G; 0: no limit)")
        ->type_name("SIZE")
        ->check(NotEmpty("a size"));
    app.add_flag("-q,--quiet", options.bQuiet,
                 "Print nothing on success: no progress lines, no closing count");
    app.add_flag("--keep-unchanged", options.bKeepUnchanged,
                 "Leave an output whose bytes did not change as it is, time stamp included");
    app.add_option("--diagnostics-format", line.szFormat,
                   "text: one line per diagnostic as compilers write them; json: JSON Lines")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "json"}));
    app.add_flag("-w", line.bNoWarnings, "Show no warning");
    app.add_option("-W", line.lsWarningOptions,
                   "error: warnings are errors (the document fails, no output is written); "
                   "error=<code>: that warning is an error; no-<code>: do not show that "
                   "warning; <code>: show it again")
        ->type_name("<code>|no-<code>|error[=<code>]")
        ->allow_extra_args(false);
    app.add_flag("--werror", line.bWarningsAsErrors, "The same as -Werror");
    app.add_option("--color", line.szColor,
                   "Colour the diagnostics: auto (default: on a terminal, unless NO_COLOR is "
                   "set), always, never")
        ->type_name("WHEN")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    app.add_option("--xml-parser", line.szXmlParser,
                   "fast (default): pugixml, giving exactly TinyXML's results; tinyxml: "
                   "TinyXML itself")
        ->type_name("PARSER")
        ->check(CLI::IsMember({"tinyxml", "fast"}));
}

// The help text after the options: the first forms, the warning codes, the statuses.
std::string HelpFooter()
{
    std::string szFooter =
        "Without options: veltrask FILE converts FILE beside it; veltrask alone converts "
        "every *.xml* entry of the current directory.\n"
        "An argument @FILE stands for the paths in FILE, one per line.\n\nWarning codes "
        "(-W<code>, -Wno-<code>, -Werror=<code>):\n";
    for (const WarningCode& code : lsWarningCodes)
    {
        std::string szCode = code.szCode;
        szCode.resize(std::max<size_t>(szCode.size(), 20), ' ');
        szFooter += "  " + szCode + code.szMeaning + "\n";
    }
    szFooter += "\nExit status: 0 every document converted, 1 a document was invalid or a file "
                "could not be read or written, 2 an unusable command line, 3 an internal "
                "error.\nThe documents' format: docs/document-format.md; see also man veltrask.";
    return szFooter;
}

// The arguments with each "@FILE" replaced by the lines of FILE (empty lines and a CR
// before the line break left out); false, with szUnreadable naming the file and why, when
// a response file cannot be read.
bool ExpandResponseFiles(int argc, const char* const* argv, std::vector<std::string>& lsArguments,
                         std::string& szUnreadable)
{
    for (int i = 0; i < argc; ++i)
    {
        std::string szArgument = argv[i];
        if (i == 0 || szArgument.size() < 2 || szArgument[0] != '@')
        {
            lsArguments.push_back(szArgument);
            continue;
        }
        std::string szPath = szArgument.substr(1);
        std::ifstream file(sys::PathFromUtf8(szPath));
        if (!file)
        {
            std::error_code ec(errno, std::generic_category());
            szUnreadable = szPath + ": " + ec.message();
            return false;
        }
        for (std::string szLine; std::getline(file, szLine);)
        {
            if (!szLine.empty() && szLine.back() == '\r')
                szLine.pop_back();
            if (!szLine.empty())
                lsArguments.push_back(szLine);
        }
    }
    return true;
}

// A warning about the run itself (not about a document) in the run's format; szFile: the
// path it is about, in JSON its "file" (none when empty).
void WarnAboutRun(std::ostream& err, const DiagnosticPolicy& policy, const std::string& szText,
                  const std::string& szFile = std::string())
{
    if (policy.eFormat == DiagnosticsFormat::json)
    {
        nlohmann::ordered_json file =
            szFile.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(szFile);
        nlohmann::ordered_json entry = {
            {"file", file},    {"line", nullptr},   {"column", nullptr},  {"severity", "warning"},
            {"code", nullptr}, {"message", szText}, {"element", nullptr}, {"name", nullptr}};
        err << entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    }
    else
        err << "veltrask: warning: " << szText << "\n";
}

[[noreturn]] void Unusable(const std::string& szWhat)
{
    throw CLI::ValidationError(szWhat);
}

// The -W options in the order given, as gcc reads them: a later one about a code wins
// over an earlier one. A code no warning has is noted in lsUnknownWarnings.
void ApplyWarningOptions(CommandLine& line)
{
    DiagnosticPolicy& policy = line.options.policy;
    for (const std::string& szWarning : line.lsWarningOptions)
    {
        std::string szCode = szWarning;
        if (szWarning == "error")
        {
            line.bWarningsAsErrors = true;
            continue;
        }
        if (szWarning.compare(0, 6, "error=") == 0)
        {
            szCode = szWarning.substr(6);
            policy.lsErrorWarnings.insert(szCode);
            policy.lsDisabledWarnings.erase(szCode);
        }
        else if (szWarning.compare(0, 3, "no-") == 0)
        {
            szCode = szWarning.substr(3);
            policy.lsDisabledWarnings.insert(szCode);
        }
        else
            policy.lsDisabledWarnings.erase(szCode);
        if (szCode.empty())
            Unusable("-W" + szWarning + ": no warning code given");
        if (!IsWarningCode(szCode.c_str()))
            line.lsUnknownWarnings.push_back("-W" + szWarning);
    }
}

// A size as --max-output-size takes it: decimal digits, then K, M or G (binary multiples,
// either case) or nothing; false for anything else or a size past 64 bits.
bool ReadSize(const std::string& szText, uint64_t& uiBytes)
{
    size_t uiDigits = 0;
    uint64_t uiValue = 0;
    for (; uiDigits < szText.size() && szText[uiDigits] >= '0' && szText[uiDigits] <= '9';
         ++uiDigits)
    {
        const uint64_t uiDigit = uint64_t(szText[uiDigits] - '0');
        if (uiValue > (UINT64_MAX - uiDigit) / 10)
            return false;
        uiValue = uiValue * 10 + uiDigit;
    }
    if (uiDigits == 0 || szText.size() > uiDigits + 1)
        return false;
    int iShift = 0;
    if (szText.size() == uiDigits + 1)
    {
        const char* const szUnits = "KkMmGg";
        const char* pUnit = std::strchr(szUnits, szText.back());
        if (!pUnit || !*pUnit)
            return false;
        iShift = 10 * (1 + int(pUnit - szUnits) / 2);
    }
    if (uiValue > (UINT64_MAX >> iShift))
        return false;
    uiBytes = uiValue << iShift;
    return true;
}

// What CLI11 does not check itself; throws CLI::ValidationError for an unusable line.
void CheckOptions(CommandLine& line)
{
    RunOptions& options = line.options;
    ApplyWarningOptions(line);
    if (options.uiJobs > uiMaxJobs)
        Unusable("--jobs: at most " + std::to_string(uiMaxJobs));
    if (!line.szMaxOutputSize.empty() && !ReadSize(line.szMaxOutputSize, options.uiMaxOutputSize))
        Unusable("--max-output-size: " + line.szMaxOutputSize +
                 " is not a size (bytes, or a number with K, M or G)");
    if (!options.szOutput.empty())
    {
        std::error_code ec;
        if (options.lsInputs.size() != 1)
            Unusable("--output takes exactly one input, " +
                     std::to_string(options.lsInputs.size()) + " given");
        if (fs::is_directory(sys::PathFromUtf8(options.lsInputs[0]), ec))
            Unusable("--output takes one document, " + options.lsInputs[0] + " is a directory");
    }
    const size_t uiStandardInputs =
        size_t(std::count(options.lsInputs.begin(), options.lsInputs.end(), "-"));
    if (uiStandardInputs > 0 && options.szOutput.empty())
        Unusable("the input - (standard input) needs --output");
    if (line.pOutput->count() > 0 && options.szOutput.empty())
        Unusable("--output: empty file name");
    if (line.pOutputDir->count() > 0 && options.szOutputDir.empty())
        Unusable("--output-dir: empty directory name");
}

// The choices of the command line made final: the diagnostics' policy, the parser, the
// number of threads.
void ApplyChoices(CommandLine& line, XmlBackend eDefaultBackend, bool bErrorIsTerminal)
{
    RunOptions& options = line.options;
    options.policy.eFormat =
        line.szFormat == "json" ? DiagnosticsFormat::json : DiagnosticsFormat::text;
    options.policy.bNoWarnings = line.bNoWarnings;
    options.policy.bWarningsAsErrors = line.bWarningsAsErrors;
    options.policy.bDocumentOrder = true; // each document's diagnostics sorted by place
    const char* szNoColor = std::getenv("NO_COLOR");
    options.policy.bColor =
        options.policy.eFormat == DiagnosticsFormat::text &&
        (line.szColor == "always" ||
         (line.szColor == "auto" && bErrorIsTerminal && !(szNoColor && *szNoColor)));
    options.eXmlBackend = line.szXmlParser.empty()        ? eDefaultBackend
                          : line.szXmlParser == "tinyxml" ? XmlBackend::tinyxml
                                                          : XmlBackend::fast;
    if (options.uiJobs == 0)
        options.uiJobs = std::max(1u, std::thread::hardware_concurrency());
}

// Creates the --output-dir directory when it is missing; false (after its error line)
// when there is no such directory afterwards.
bool MakeOutputDirectory(const RunOptions& options, std::ostream& err)
{
    if (options.szOutputDir.empty())
        return true;
    std::error_code ec;
    const fs::path folder = sys::PathFromUtf8(options.szOutputDir);
    fs::create_directories(folder, ec);
    if (fs::is_directory(folder))
        return true;
    DiagnoseFile(err, options.policy, options.szOutputDir,
                 "cannot create output directory" +
                     (ec ? ": " + ec.message() : std::string(": not a directory")));
    return false;
}

// A folder below a directory input, szFolder (as the user spelled it, then joined with
// '/'), szBelow its path below the input: its documents (regular files whose names end in
// ".xml") into lsFound, then the folders below it, not following links to folders. A
// folder that cannot be read is one entry of its own with the system's reason, so that
// the run names it and, under -k, goes on with the rest.
void CollectDocuments(const std::string& szFolder, const std::string& szBelow,
                      std::vector<Document>& lsFound)
{
    std::error_code ec;
    std::vector<std::string> lsFolders;
    fs::directory_iterator it(sys::PathFromUtf8(szFolder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    {
        std::error_code ecEntry;
        const std::string szName = sys::Utf8FromPath(it->path().filename());
        if (it->is_directory(ecEntry) && !it->is_symlink(ecEntry))
            lsFolders.push_back(szName);
        else if (EndsWith(szName, ".xml") && it->is_regular_file(ecEntry))
        {
            lsFound.push_back(Document());
            lsFound.back().szInput = sys::JoinPath(szFolder, szName);
            lsFound.back().szBelowInput = szBelow;
        }
    }
    if (ec)
    {
        lsFound.push_back(Document());
        lsFound.back().szInput = szFolder;
        lsFound.back().szPresetError = "cannot read directory: " + ec.message();
    }
    for (const std::string& szName : lsFolders)
        CollectDocuments(sys::JoinPath(szFolder, szName), sys::JoinPath(szBelow, szName), lsFound);
}

// The documents an input stands for: a directory every regular file below it whose name
// ends in ".xml" (and every folder below it that cannot be read), sorted bytewise by path;
// anything else itself. A directory holding no document is a warning about the run.
void ExpandInput(const std::string& szInput, std::vector<Document>& lsDocuments, std::ostream& err,
                 const DiagnosticPolicy& policy)
{
    std::error_code ec;
    if (!fs::is_directory(sys::PathFromUtf8(szInput), ec))
    {
        lsDocuments.push_back(Document());
        lsDocuments.back().szInput = szInput;
        return;
    }
    std::vector<Document> lsFound;
    CollectDocuments(szInput, "", lsFound);
    if (lsFound.empty() && !policy.bNoWarnings)
        WarnAboutRun(err, policy, szInput + ": no document (*.xml) below it", szInput);
    std::sort(lsFound.begin(), lsFound.end(),
              [](const Document& a, const Document& b) { return a.szInput < b.szInput; });
    for (Document& doc : lsFound)
        lsDocuments.push_back(std::move(doc));
}

// The documents of the run in input order, each with the base name of its output: beside
// the input, or in --output-dir under the input's file name.
std::vector<Document> PlanDocuments(const RunOptions& options, std::ostream& err)
{
    std::vector<Document> lsDocuments;
    for (const std::string& szInput : options.lsInputs)
        ExpandInput(szInput, lsDocuments, err, options.policy);
    for (Document& doc : lsDocuments)
    {
        if (options.szOutputDir.empty())
        {
            doc.szOutputBase = OutputBaseName(doc.szInput);
            continue;
        }
        // Below --output-dir a document found in a directory input keeps its folders below
        // that input (tree/a/x.xml given as tree gives DIR/a/x.object), so that documents
        // of one name in different folders do not meet.
        const std::string szFolder = sys::JoinPath(options.szOutputDir, doc.szBelowInput);
        const std::string szFileName = doc.szInput.substr(sys::FolderPartLength(doc.szInput));
        doc.szOutputBase = sys::JoinPath(szFolder, OutputBaseName(szFileName));
        std::error_code ec;
        const fs::path folder = sys::PathFromUtf8(szFolder);
        if (!doc.szBelowInput.empty() && doc.szPresetError.empty() &&
            !fs::create_directories(folder, ec) && !fs::is_directory(folder))
            doc.szPresetError = "cannot create output directory " + szFolder +
                                (ec ? ": " + ec.message() : std::string(": not a directory"));
    }
    return lsDocuments;
}
} // namespace

int RunOptionsMode(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   XmlBackend eDefaultBackend)
{
    std::vector<std::string> lsArguments;
    std::string szUnreadable;
    if (!ExpandResponseFiles(argc, argv, lsArguments, szUnreadable))
    {
        err << "veltrask: error: cannot read response file " << szUnreadable << "\n";
        return exitStatusInvalidInput;
    }
    std::vector<const char*> lsArgv;
    for (const std::string& szArgument : lsArguments)
        lsArgv.push_back(szArgument.c_str());

    CommandLine line;
    CLI::App app("", "veltrask");
    // "/x" is a path on every system (CLI11 would read it as an option on Windows).
    app.allow_windows_style_options(false);
    app.footer(HelpFooter());
    DefineOptions(app, line);
    try
    {
        app.parse(int(lsArgv.size()), lsArgv.data());
        CheckOptions(line);
    }
    catch (const CLI::Success& success)
    {
        return app.exit(success, out, err);
    }
    catch (const CLI::ParseError& error)
    {
        std::string szWhat = error.what();
        std::replace(szWhat.begin(), szWhat.end(), '\n', ' ');
        err << "veltrask: error: " << szWhat << " (see veltrask --help)\n";
        return exitStatusUsage;
    }
    const bool bTerminal = &err == &std::cerr && sys::IsColourTerminal(stderr);
    ApplyChoices(line, eDefaultBackend, bTerminal);
    const RunOptions& options = line.options;
    for (const std::string& szUnknown : line.lsUnknownWarnings)
        WarnAboutRun(err, options.policy, szUnknown + ": no warning has this code");
    if (!MakeOutputDirectory(options, err))
        return exitStatusInvalidInput;
    if (std::count(options.lsInputs.begin(), options.lsInputs.end(), "-") > 0)
        line.options.pStandardInput = std::make_shared<const std::string>(
            std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

    std::vector<Document> lsDocuments = PlanDocuments(options, err);
    return RunDocuments(options, lsDocuments, out, err,
                        !options.bQuiet && ShowProgressCounter(bTerminal, lsDocuments.size()));
}

} // namespace veltrask::cli
