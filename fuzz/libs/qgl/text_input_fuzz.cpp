// Any bytes typed, composed, pasted, dropped or pressed as keys into a single-line and a
// multi-line text field: the cursor, the selection and the composition must stay inside the
// text, every line walk must end, and the fields must draw.

#include "FuzzSupport.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "gp/Region.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/EventTarget.h"
#include "uia/Picture.h"
#include "uia/ProcessDragDrop.h"

namespace {

void bringUp()
{
    static bool up = false;
    if (!up) {
        OV::QGL::Lib::init();
        OV::UIA::setDragDropDelegate(std::make_unique<OV::UIA::ProcessDragDropDelegate>());
        up = true;
    }
}

void check(const OV::QGL::TextEditControl& field)
{
    const int size = int(field.getText().size());
    if (field.getCursor() < -1 || field.getCursor() > size)
        std::abort();
    const auto selected = field.getSelectedRange();
    if (selected.location + selected.length > std::uint64_t(size))
        std::abort();
    const auto marked = field.getMarkedRange();
    if (marked.length != 0 && marked.location + marked.length > std::uint64_t(size))
        std::abort();
    // Every walk advances: at most one line a byte, plus the empty text's one.
    if (field.getNumLines() > size + 1)
        std::abort();
}

fuzz::Seeds seeds()
{
    return {{"typing", fuzz::bytesOf("\x01hello\x02\x10\x11\x01 world\x03\x05\x01\xE4\xB8\x80\xFF\xC3")},
            {"keys", fuzz::Bytes{2, 16, 2, 17, 2, 10, 2, 11, 2, 14, 2, 15, 2, 2, 2, 9, 3, 'x', 4, 'y'}}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

// Each operation is one byte, then its data: 0x01 text up to the next operation byte 0x01..0x06
// (committed), 0x02 a key code byte (with Shift when its top bit is set), 0x03 marked text of
// one byte, 0x04 a paste of one byte, 0x05 a drop of the rest, 0x06 a click at the next byte's x.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 12)
        return 0;
    bringUp();
    OV::QGL::Form form;
    form.resize({200, 100});
    OV::QGL::TextEditControl* fields[2];
    for (int i = 0; i < 2; ++i) {
        fields[i] = new OV::QGL::TextEditControl;
        fields[i]->setPosition({0, i * 50, 60, i * 50 + 40});
        form.addControl(fields[i]);
        fields[i]->setMultiLine(i == 1);
        fields[i]->startEditMode({1, i * 50 + 1});
    }
    form.init();
    using namespace OV::UIA;
    for (OV::QGL::TextEditControl* field : fields) {
        std::size_t i = 0;
        while (i < size) {
            const std::uint8_t op = data[i++];
            switch (op % 7) {
            case 1: {
                std::string text;
                while (i < size && !(data[i] >= 1 && data[i] <= 6))
                    text += char(data[i++]);
                TextEventData typed;
                typed.text = text;
                field->sendEvent(EventId::kTextInserted, &typed);
                break;
            }
            case 2:
                if (i < size) {
                    KeyEventData key;
                    key.key = (data[i] & 0x7F) | ((data[i] & 0x80) ? Modifier::kShift : 0u);
                    ++i;
                    field->sendEvent(EventId::kKeyDown, &key);
                }
                break;
            case 3:
                if (i < size) {
                    TextEventData marked;
                    marked.text = std::string(1, char(data[i++]));
                    field->sendEvent(EventId::kMarkedTextChanged, &marked);
                }
                break;
            case 4:
                if (i < size) {
                    TextEventData pasted;
                    pasted.text = std::string(1, char(data[i++])) + "\r\n";
                    field->sendEvent(EventId::kTextInserted, &pasted);
                }
                break;
            case 5: {
                auto* drags = ProcessDragDropDelegate::current();
                if (drags != nullptr && drags->offerExternalText(std::string(data + i, data + size))) {
                    DragDropRequestEventData request(nullptr);
                    request.m_allowedEffects = DropEffect::kCopy;
                    request.x = 5;
                    request.y = field->getPosition().top + 5;
                    field->sendEvent(EventId::kDragRequest, &request);
                    DragDropReceiveEventData drop(nullptr);
                    drop.x = request.x;
                    drop.y = request.y;
                    field->sendEvent(EventId::kDrop, &drop);
                    drags->cancel();
                }
                i = size;
                break;
            }
            case 6:
                if (i < size) {
                    MouseButtonEventData click;
                    click.x = data[i++] % 70;
                    click.y = field->getPosition().top + 3;
                    field->sendEvent(EventId::kMouseButton, &click);
                    click.action = MouseButtonEventData::kRelease;
                    field->sendEvent(EventId::kMouseButton, &click);
                }
                break;
            default: break;
            }
            check(*field);
        }
    }
    OV::UIA::Picture picture;
    picture.setSize(64, 100, true);
    for (OV::QGL::TextEditControl* field : fields) {
        field->setCursorShown(true);
        field->onDraw(picture);
        check(*field);
    }
    form.deInit();
    return 0;
}
