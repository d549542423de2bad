/*
 * Keeps the program's arguments and the file to open in one static record until they are asked
 * for. parseCommandLine feeds only the stored file, not the argument array, to a CommandLineInfo,
 * which turns it into an open-document command.
 */
#include "uia/CLI.h"

namespace OV::UIA {

namespace {

struct Stored {
    int argc = 0;
    char** argv = nullptr;
    std::string openFile;
};

Stored& stored()
{
    static Stored s;
    return s;
}

} // namespace

bool CLI::CommandLineInfo::parseParam(const char* text, bool isSwitch, bool isLast)
{
    if (isSwitch)
        return false;
    m_document = text ? text : "";
    // Only the last parameter decides, and a command already chosen stands.
    if (isLast && m_command == kUndecided)
        m_command = m_document.empty() ? kNothing : kOpenDocument;
    return true;
}

void CLI::setCommandLineArguments(int argc, char** argv) noexcept
{
    stored().argc = argc;
    // Only the pointer is kept, so the array must outlive its use.
    stored().argv = argv;
}

void CLI::setCommandLineFile(const char* fileName)
{
    stored().openFile = fileName ? fileName : "";
}

void CLI::parseCommandLine(CommandLineInfo& info)
{
    const std::string& name = stored().openFile;
    if (!name.empty())
        info.parseParam(name.c_str(), false, true);
}

int CLI::getArgumentCount() noexcept
{
    return stored().argc;
}

char** CLI::getArguments() noexcept
{
    return stored().argv;
}

const std::string& CLI::getCommandLineFile() noexcept
{
    return stored().openFile;
}

} // namespace OV::UIA
