/*
 * Exercises the environment, program path and temporary name calls through their return values and
 * the file system. Variables and the program path belong to the whole process, so the tests unset
 * or restore what they change. Results arrive either as copies the caller must free or in buffers
 * the caller supplies.
 */
#include "platform/linux/environment.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>

#include "base/error_codes.h"
#include "platform/linux/memory.h"
#include "platform/linux/tests/file_test_support.h"

namespace {

TEST(Environment, CopiesSetsAndUnsetsVariables)
{
    UnsetEnvVar("VL_ENV_TEST");
    EXPECT_EQ(nullptr, GetEnvVarCopy("VL_ENV_TEST"));
    // An empty value still counts as set: the copy is an empty string, whereas an unset name gives
    // null.
    EXPECT_EQ(0, SetEnvVar("VL_ENV_TEST", ""));
    char *value = GetEnvVarCopy("VL_ENV_TEST");
    ASSERT_NE(nullptr, value);
    EXPECT_STREQ("", value);
    FreeMemory(value);
    EXPECT_EQ(0, SetEnvVar("VL_ENV_TEST", "first"));
    EXPECT_EQ(0, SetEnvVar("VL_ENV_TEST", "second value"));
    value = GetEnvVarCopy("VL_ENV_TEST");
    ASSERT_NE(nullptr, value);
    EXPECT_STREQ("second value", value);
    FreeMemory(value);
    EXPECT_EQ(0, UnsetEnvVar("VL_ENV_TEST"));
    EXPECT_EQ(nullptr, GetEnvVarCopy("VL_ENV_TEST"));
    // The system refuses names with "=" and empty names.
    EXPECT_EQ(ERR_SETENV, SetEnvVar("A=B", "x"));
    EXPECT_EQ(ERR_SETENV, SetEnvVar("", "x"));
    EXPECT_EQ(ERR_UNSETENV, UnsetEnvVar("A=B"));
}

TEST(Environment, ProgramPathIsResolvedAndCut)
{
    char saved[1024];
    GetProgramPath(saved);
    vlTestDir dir;
    WriteWholeFile(dir / "player", "");
    // The expected path starts from the resolved directory, because the temporary directory may
    // itself be reached through a link.
    char real[PATH_MAX];
    ASSERT_NE(nullptr, realpath(dir.path().c_str(), real));
    SetProgramPath((dir.path() + "/./player").c_str());
    char buffer[1024];
    GetProgramPath(buffer);
    EXPECT_EQ(std::string(real) + "/player", buffer);
    GetProgramDirectory(buffer);
    EXPECT_STREQ(real, buffer);
    // 2001 characters go in; the 1024-byte buffer holds 1023 of them and the terminator.
    std::string longPath = "/" + std::string(2000, 'p');
    SetProgramPath(longPath.c_str());
    GetProgramPath(buffer);
    EXPECT_EQ(1023u, std::strlen(buffer));
    SetProgramPath(saved);
}

TEST(Environment, TempNamesArePrivateNewFiles)
{
    std::set<std::string> names;
    std::string folder;
    for (int i = 0; i < 5; i++) {
        char buffer[VL_TEMPNAME_BUFFER];
        ASSERT_EQ(buffer, MakeTempName(buffer));
        std::string name = buffer;
        EXPECT_TRUE(names.insert(name).second) << name;
        struct stat status;
        // lstat does not follow links, so a symbolic link in place of the file would fail the
        // S_ISREG check.
        ASSERT_EQ(0, lstat(buffer, &status));
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(0600u, status.st_mode & 0777);
        EXPECT_EQ(0, status.st_size);
        std::string parent = name.substr(0, name.rfind('/'));
        if (folder.empty())
            folder = parent;
        EXPECT_EQ(folder, parent);
        // Names derived from it by cutting at the first "." stay in the folder.
        EXPECT_EQ(std::string::npos, name.find('.'));
    }
    struct stat status;
    ASSERT_EQ(0, lstat(folder.c_str(), &status));
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(0700u, status.st_mode & 0777);
    EXPECT_EQ(getuid(), status.st_uid);
    // Removes the files but leaves their shared folder in place.
    for (const std::string &name : names)
        unlink(name.c_str());
}

} // namespace
