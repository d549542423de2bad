// load_performance_view: a performance view drawn in the instrument-creation tool, kept as a
// resource of the instrument and turned into this script's controls while the script compiles.

#include "Engine/Script/BScriptParser.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BResourceContainer.h"
#include "Core/BString.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace {

constexpr int kMaxProgramIdx = 8191;
// A view document is a text: a file beyond this is no view.
constexpr std::int64_t kMaxViewBytes = 64 * 1024 * 1024;

constexpr const char* kUnreadable = "load_performance_view(): Couldn't read performance view file.";
constexpr const char* kBadFormat = "load_performance_view(): Performance view file format is incorrect.";

// The text of a resource, loose or inside the instrument's resource container; none when it
// cannot be read.
std::optional<std::string> readStringResource(const BFileName& path)
{
    BFile file;
    std::int64_t length = 0;
    if (file.Open(path, false, false, 0, &length) != BFile::kOk || !file.IsOpen())
        return std::nullopt;
    std::optional<std::string> text;
    if (length >= 0 && length <= kMaxViewBytes) {
        try {
            std::string bytes(static_cast<std::size_t>(length), '\0');
            if (length == 0 || file.Read(bytes.data(), static_cast<unsigned>(length)) == static_cast<int>(length))
                text = std::move(bytes);
        } catch (const std::exception&) {
        }
    }
    file.Close();
    return text;
}

// The creation tool's designer builds the controls a view document describes. Its types are not
// part of this program yet (BEngine::designerTypes answers none), so no document can be taken.
bool designerBuildsView(const BEngine& /*engine*/, const std::string& /*document*/)
{
    return false;
}

} // namespace

bool BScriptParser::loadPerformanceViewFromFile(const std::string& name)
{
    if (m_engine == nullptr || m_programIdx < 0 || m_programIdx > kMaxProgramIdx ||
        !m_engine->IO_ProgramActive(m_programIdx))
        return false;
    const BProgram* program = m_engine->GetProgram(m_programIdx);
    if (program == nullptr)
        return false;
    const BFileName path = program->getResourcePath(BString(name.c_str()), bengine_consts::ResPerformanceView);
    const std::optional<std::string> document =
        !path.IsEmpty() && BFile::PathExists(path) ? readStringResource(path) : std::nullopt;
    if (!document || document->empty()) {
        Error(kUnreadable);
        return false;
    }
    if (!designerBuildsView(*m_engine, *document)) {
        Error(kBadFormat);
        return false;
    }
    performanceViewLoaded = true;
    return true;
}
