// What the source files of the command line share:
//   commandline.cpp  the first forms (no argument, one argument, the usage text) and the
//                    choice between them and the options mode
//   optionsmode.cpp  the options mode: the command line parsed with CLI11, the documents
//                    the inputs stand for and where their outputs go
//   jobs.cpp         the -j scheduler: threads that convert ahead and commit, with the
//                    messages and progress lines, in input order
// The names live in veltrask::cli so that they cannot meet names of other layers.
#pragma once

#include "veltrask/atomicfile.h"
#include "veltrask/veltrask.h"

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace veltrask::cli
{

// Printed by the first forms for two or more arguments, and heading --help.
inline constexpr char szUsageText[] = "You have to specify a file to convert like: \n"
                                      "Veltrask c:\\SampleDir\\SampleScene.xml \n"
                                      "Or without parameter to convert all files in current "
                                      "directory : \n"
                                      "Veltrask \n";

inline bool EndsWith(const std::string& szText, const char* szEnding)
{
    size_t n = std::strlen(szEnding);
    return szText.size() >= n && szText.compare(szText.size() - n, n, szEnding) == 0;
}

// Most worker threads -j accepts.
constexpr unsigned uiMaxJobs = 4096;

// What the options mode was asked to do, once the command line is read.
struct RunOptions
{
    std::vector<std::string> lsInputs;
    std::string szOutput;
    std::string szOutputDir;
    bool bKeepGoing = false;
    bool bQuiet = false;
    bool bKeepUnchanged = false; // an output whose bytes did not change is left as it is
    // The standard input's bytes when an input is "-" (read once, before the run).
    std::shared_ptr<const std::string> pStandardInput;
    unsigned uiJobs = 1;
    uint64_t uiMaxOutputSize = uint64_t(1) << 30; // bytes an output may hold (0: no limit)
    DiagnosticPolicy policy;
    XmlBackend eXmlBackend = XmlBackend::fast;
};

// One document of the run: what to convert, then what its conversion left.
struct Document
{
    std::string szInput;
    std::string szBelowInput; // the folder below a directory input holding it ("" if none)
    std::string szOutputBase;
    std::string szPresetError; // a failure found before conversion (unreadable directory)

    bool bDone = false;
    int iStatus = exitStatusOk;
    enum class Outcome
    {
        notReached, // the run stopped before it (an earlier document failed, no -k)
        converted,
        failed
    } eOutcome = Outcome::notReached;
    std::string szErr;        // the diagnostics, printed when the document's turn comes
    std::string szOut;        // its line on the standard output, printed once committed
    std::string szOutputPath; // where the output goes
    std::unique_ptr<AtomicFile> pOutput;
    uint64_t uiOutputBytes = 0; // the size of pOutput once converted
};

// veltrask [OPTIONS] INPUT... (optionsmode.cpp); returns the exit status.
int RunOptionsMode(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   XmlBackend eDefaultBackend);

// One error line about szPath in the run's format (jobs.cpp).
void DiagnoseFile(std::ostream& err, const DiagnosticPolicy& policy, const std::string& szPath,
                  const std::string& szText);

// Converts the documents on up to options.uiJobs threads and commits them in input order,
// with their messages, the progress lines, the "[i/n]" counter when bShowCounter, and the
// closing count for more than one document (jobs.cpp). Returns the exit status.
int RunDocuments(const RunOptions& options, std::vector<Document>& lsDocuments, std::ostream& out,
                 std::ostream& err, bool bShowCounter);

} // namespace veltrask::cli
