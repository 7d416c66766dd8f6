// Files, directories and processes for the tests.
#pragma once

#include "veltrask/xmlview.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veltrask
{

// A fresh directory under the system's temporary directory, removed with its content.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_szPath; }
    std::string File(const std::string& szName) const { return m_szPath + "/" + szName; }
    // Writes szName inside the directory and returns its path.
    std::string Write(const std::string& szName, const std::string& szContent) const;
    // Names of the entries, sorted.
    std::vector<std::string> Entries() const;

private:
    std::string m_szPath;
};

std::vector<uint8_t> ReadFileBytes(const std::string& szPath);
std::string ReadFileText(const std::string& szPath);
bool FileExists(const std::string& szPath);
// Makes the folder szPath (its parent must exist); false when it cannot.
bool MakeFolder(const std::string& szPath);
void WriteFileBytes(const std::string& szPath, const std::vector<uint8_t>& bytes);

struct ProcessResult
{
    int iStatus = -1; // exit status, or 128 + signal number
    std::string szOut;
    std::string szErr;
};

// Runs a program with arguments in a working directory, standard input closed; szEnv
// entries ("NAME=value") are added to the environment.
ProcessResult RunProcess(const std::string& szProgram, const std::vector<std::string>& lsArgs,
                         const std::string& szWorkDir, const std::vector<std::string>& lsEnv = {});
// The veltrask executable of this build.
ProcessResult RunVeltraskProcess(const std::vector<std::string>& lsArgs,
                                 const std::string& szWorkDir,
                                 const std::vector<std::string>& lsEnv = {});

// Whether a test may run the converter as the user nobody (as root: setpriv exists and
// nobody can reach and run this build's veltrask; not as root: nothing to switch to).
bool CanRunAsNobody();

// The XML parser of the in-process conversions of this test run: TinyXML's when the
// environment sets VELTRASK_TEST_XML_PARSER=tinyxml (the suite runs once that way), the
// converter's default otherwise.
XmlBackend TestXmlBackend();
// Parses szXml (prepared as a file's bytes are) with TestXmlBackend(); null when it does
// not load, with TinyXML's description in *pszError.
std::unique_ptr<XmlDocumentView> ParseTestXml(const std::string& szXml,
                                              std::string* pszError = nullptr);

// Converts one document in-process with RunVeltrask, capturing both streams.
struct Conversion
{
    int iStatus = -1;
    std::string szOut;
    std::string szErr;
    std::vector<uint8_t> bytes; // the output file, empty when none was written
    bool bOutputExists = false;
    std::string szInputPath; // where the document was written (removed afterwards)
};
// Writes szXml to <dir>/<szName> (default "doc.xml"), converts it, and reads
// <dir>/doc.scene or doc.object (whichever exists).
Conversion ConvertXml(const std::string& szXml, const std::string& szName = "doc.xml");
// The same with command-line options before the input (options mode).
Conversion ConvertXmlWithOptions(const std::string& szXml,
                                 const std::vector<std::string>& lsOptions,
                                 const std::string& szName = "doc.xml");

// A small object document: a dynamic model named szName with its transformation (x of its
// translation szX), the MODEL file szModelFile, szChildren before </ENTITY> and szBefore
// before <ENTITY> (a declaration, a processing instruction).
struct ObjectDocumentXml
{
    std::string szName = "crate";
    std::string szChildren;
    std::string szModelFile = "crate.mdl";
    std::string szBefore;
    std::string szX = "1";

    std::string Text() const;
};

// Every document shipped with the project: the ".xml" files below examples/ and
// tests/fixtures/, sorted by path.
std::vector<std::string> ShippedDocuments();

// The fixture directory (tests/fixtures) and the example directory (examples).
std::string FixturePath(const std::string& szName);
std::string ExamplePath(const std::string& szName);

} // namespace veltrask
