// Documents in and converted files out through pipes: "-" as the input reads standard
// input, "-o -" writes standard output; the bytes are those of a conversion of files.
#include "testfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrask;

TEST(Streams, StandardInputAndOutputGiveTheBytesOfFiles)
{
    struct Case
    {
        const char* szName;
        std::string szCommand;    // run by the shell in the test folder
        const char* szOutputFile; // where the bytes end up
    };
    const std::string szExe = VELTRASK_EXE;
    const Case lsCases[] = {
        {"file in, standard output out", szExe + " -q -o - doc.xml > piped.bin", "piped.bin"},
        {"standard input in, file out", "cat doc.xml | " + szExe + " -q -o piped.bin -",
         "piped.bin"},
        {"standard input in, standard output out",
         "cat doc.xml | " + szExe + " -o - - | cat > piped.bin", "piped.bin"},
    };
    for (const std::string szExample : {"harbour", "crate", "sparks"})
        for (const Case& c : lsCases)
        {
            SCOPED_TRACE(szExample + ": " + c.szName);
            TempDir dir;
            dir.Write("doc.xml", ReadFileText(ExamplePath(szExample + ".xml")));
            ProcessResult file =
                RunVeltraskProcess({"-q", "-o", "file.bin", "doc.xml"}, dir.Path());
            ASSERT_EQ(file.iStatus, 0) << file.szErr;
            ProcessResult piped = RunProcess("/bin/sh", {"-c", c.szCommand}, dir.Path());
            EXPECT_EQ(piped.iStatus, 0) << piped.szErr;
            EXPECT_EQ(piped.szErr, "");
            EXPECT_TRUE(ReadFileBytes(dir.File(c.szOutputFile)) ==
                        ReadFileBytes(dir.File("file.bin")));
        }
}

TEST(Streams, StandardInputNeedsAnOutputName)
{
    TempDir dir;
    ProcessResult run =
        RunProcess("/bin/sh", {"-c", std::string(VELTRASK_EXE) + " -q - < /dev/null"}, dir.Path());
    EXPECT_EQ(run.iStatus, 2);
    EXPECT_EQ(run.szErr.rfind("veltrask: error: the input - (standard input) needs --output", 0),
              0u)
        << run.szErr;
    EXPECT_TRUE(dir.Entries().empty());
}
