// The converter's public interface: the command line and the conversion of one file.
//
// The conversion is layered, each layer a folder of tools/veltrask/ and a library of its own:
//   xml/          the reader: the document's view (pugixml held to TinyXML's results, or
//                 TinyXML itself), the checks of its raw text, number reading
//   diagnostics/  Diagnostics: the messages about a document, their policy and streams
//   vocabulary/   the table of every element and attribute, the warnings' walk, plain words
//   writers/      ConversionContext, the state of one conversion (context.h), and one file
//                 per chunk kind (writers.h); each writer takes the conversion's
//                 ConversionContext, the open ChunkFile and the element it converts
//   cli/          loading a document, ConvertFile, the command-line forms, the -j scheduler
// Invalid input throws (see failure.h); the driver turns that into the exit status and the
// output file is never left behind damaged.
#pragma once

#include "veltrask/context.h"
#include "veltrask/writers.h"
#include "veltrask/xmlview.h"

#include <iosfwd>
#include <string>

namespace veltrask
{

// --- driver (convertfile.cpp, commandline.cpp) ---

// The command line (commandline.cpp): no argument converts every "*.xml*" entry of the
// current directory, one argument converts that file, more print the usage text (exit
// status 2); any argument beginning with '-' selects the options mode
// (veltrask [OPTIONS] INPUT...). Returns the exit status (0, 1 for an invalid document
// or a file error, 2 for an unusable command line, 3 for a failed requirement check).
int RunVeltrask(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
// The same with the XML parser used where the command line names none (--xml-parser).
int RunVeltrask(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                XmlBackend eDefaultBackend);

// The input path up to its last '.', when that '.' lies in the file name; else the whole path.
std::string OutputBaseName(const std::string& szInputPath);

// Converts one document to szOutputBase + ".scene" or ".object". Throws on failure; the
// output then stays as it was before the call.
void ConvertFile(ConversionContext& ctx, const std::string& szInputPath,
                 const std::string& szOutputBase);

// ConvertFile with its failures turned into messages and an exit status.
int ConvertFileReporting(ConversionContext& ctx, const std::string& szInputPath,
                         const std::string& szOutputBase);

// Deepest element nesting accepted; the parser recurses once per level.
constexpr int iMaxDocumentDepth = 1000;

// Most work TinyXML is given: the sum of the depths of the nodes it builds
// (DocumentShape::ulNodeLevels), about 10 ns each (a second per hundred million levels).
// Ordinary documents are shallow and stay far below: a 62 MB scene of 100,000 entities
// has 4,982,373 levels, the shipped documents at most a few thousand.
constexpr uint64_t ulMaxParserLevels = 100000000;

} // namespace veltrask
