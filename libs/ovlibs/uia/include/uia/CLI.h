#pragma once
// CLI: what the program was started with: main's argument vector (stored, not copied, and not
// interpreted) and a document the system asked the program to open before the application
// object existed. parseCommandLine turns it into a CommandLineInfo for the start-up, which opens
// that document. Static; main thread.

#include <cstdint>
#include <string>

namespace OV::UIA {

class CLI {
public:
    class CommandLineInfo {
    public:
        enum Command : std::int32_t { kNothing = 0, kUndecided = 4, kOpenDocument = 8 };

        virtual ~CommandLineInfo() = default;

        // Records one parameter; a plain parameter becomes the document, and the last one
        // decides the command (8 with a document, 0 without) while it is still undecided. True
        // when taken; switches are not.
        virtual bool parseParam(const char* text, bool isSwitch, bool isLast);

        std::int32_t m_command = kUndecided;
        std::int32_t m_lastSwitch = 0;
        std::string m_document;
        std::string m_param1;
        std::string m_param2;
        std::string m_param3;
    };

    CLI() = delete;

    static void setCommandLineArguments(int argc, char** argv) noexcept;
    // Null is stored as the empty name.
    static void setCommandLineFile(const char* fileName);
    // Only the open-file name is used: when there is one it is the last plain parameter;
    // otherwise info stays as it is.
    static void parseCommandLine(CommandLineInfo& info);

    static int getArgumentCount() noexcept;
    static char** getArguments() noexcept;
    static const std::string& getCommandLineFile() noexcept;
};

} // namespace OV::UIA
