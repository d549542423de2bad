/*
 * Fills the fixed-size record from raw values and later expands it into a Message, whose texts are
 * strings. The constructor cuts the text to fit the array, and toMessage relies on the terminator
 * that it leaves.
 */
#include "MoldariIntegration/TessoraDebugging/MessageFixedSize.h"

#include <cstring>
#include <utility>

namespace ov::moldari::tessora_debugging {

MessageFixedSize::MessageFixedSize(std::int32_t programIndex_, std::int32_t scriptSlot_, std::uint64_t line_,
                                   std::uint32_t type_, std::int64_t wallTime_, std::int64_t engineTime_,
                                   const char* text_, VariableId variableId_) noexcept
    : programIndex(programIndex_),
      scriptSlot(scriptSlot_),
      line(line_),
      type(type_),
      wallTime(wallTime_),
      engineTime(engineTime_),
      variableId(variableId_)
{
    // The member initializer has already zeroed the array, so returning here leaves the empty
    // text.
    if (text_ == nullptr)
        return;
    // Stops at 255 characters to keep room for the terminator: a text of 300 characters fills
    // text[0] to text[254], and text[255] becomes the zero.
    std::size_t length = 0;
    while (length < kTextSize - 1 && text_[length] != '\0')
        ++length;
    std::memcpy(text, text_, length);
    text[length] = '\0';
}

Message MessageFixedSize::toMessage(std::string programName) const
{
    Message message;
    message.programName = std::move(programName);
    message.scriptSlot = scriptSlot;
    message.line = line;
    message.type = type;
    message.time = wallTime;
    message.engineTime = engineTime;
    message.text = text;
    message.variableId = variableId;
    return message;
}

} // namespace ov::moldari::tessora_debugging
