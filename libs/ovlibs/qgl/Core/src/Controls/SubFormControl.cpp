/*
 * Hosts a whole form inside a control of another form, acting as a control towards the outer form
 * and as the container of the inner one. onInit builds the embedded form, from a resource if an id
 * is set, and onDestroy shuts it down. Events, regions and drawing come in with outer coordinates
 * and are shifted by the control's top left corner on the way in, while results and container
 * callbacks are shifted back on the way out. Mouse capture has to be held on both levels, so the
 * capture methods keep the two forms in step. The stacked variant changes just the kind of form
 * that is created.
 */
#include "qgl/Controls/SubFormControl.h"

#include "RecordVersion.h"
#include "gp/Stream.h"
#include "qgl/Events.h"
#include "qgl/Form.h"
#include "qgl/StackedForm.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL {

namespace {

// A form resource may embed itself, directly or through others: nesting stops at this depth
// instead of recursing until the stack runs out.
constexpr int kMaxNesting = 16;
// Counts the form creations now in progress, shared by all sub form controls. Values 0 to 15 let
// onInit build a form; at 16 the control stays without one, which the other methods accept as a
// null m_embedded.
int s_nesting = 0;

} // namespace

Control* SubFormControl::createControl()
{
    return new SubFormControl();
}

SubFormControl::SubFormControl()
{
    m_transparent = false;
}

SubFormControl::~SubFormControl()
{
    // The form is shut down while it still exists; the owning pointer destroys it only after this
    // body.
    if (m_embedded != nullptr)
        m_embedded->deInit();
}

// Order matters here: the container forgets the form first, then the form is shut down, and only
// then is it destroyed, so the container is not left with a pointer to a dead form.
void SubFormControl::dropEmbeddedForm()
{
    FormContainer::resetForms();
    if (m_embedded != nullptr)
        m_embedded->deInit();
    m_embedded.reset();
}

void SubFormControl::setFormResourceID(std::uint32_t id)
{
    if (id == m_formResourceId)
        return;
    // Stored before the rebuild because onInit reads the id from this member. Without an embedded
    // form the id is just recorded and takes effect when onInit first builds one.
    m_formResourceId = id;
    if (m_embedded != nullptr) {
        dropEmbeddedForm();
        if (m_form != nullptr)
            onInit(m_form);
    }
}

// Picks the object that onInit will own. An empty class name gives null, which onInit replaces
// with a plain Form; an unregistered class, or a factory that returns null, ends in a plain Form
// as well.
Form* SubFormControl::onCreateEmbeddedForm()
{
    if (m_formClassName.empty())
        return nullptr;
    if (Form::Factory factory = Form::findFormClass(m_formClassName.c_str()))
        if (Form* form = factory())
            return form;
    return new Form();
}

// --- attach and detach ---

void SubFormControl::onInit(Form* form)
{
    Control::onInit(form);
    FormContainer::setParent(form != nullptr ? form->getFormContainer() : nullptr);
    if (form == nullptr || form->getResourceManager() == nullptr)
        return;
    // An existing embedded form is kept, so a repeated call skips creation and goes straight to
    // init below.
    if (m_embedded == nullptr) {
        if (s_nesting >= kMaxNesting)
            return;
        ++s_nesting;
        // The destructor lowers the counter on every way out of this block, including the early
        // return. It has to stay raised while the resource loads, since that is when nested sub
        // forms get created.
        struct Leave {
            ~Leave() { --s_nesting; }
        } leave;
        Form* created = onCreateEmbeddedForm();
        // onCreateEmbeddedForm may have replaced the form already (a stacked control clearing
        // its resource id runs onInit again).
        if (m_embedded != nullptr) {
            // The form already in m_embedded wins and the new one has no other owner, so it is
            // deleted here.
            delete created;
            return;
        }
        m_embedded.reset(created != nullptr ? created : new Form());
        // Set before the form is added, so that the manager is in place when createAndAddForm
        // loads the resource.
        m_embedded->setResourceManager(form->getResourceManager());
        const OV::GP::Point size{m_position.right - m_position.left, m_position.bottom - m_position.top};
        if (m_formResourceId != 0) {
            FormContainer::createAndAddForm(m_embedded.get(), m_formResourceId, true);
            // A resizable form takes the size of the control. For a fixed one the control adapts
            // instead: at left 20 with a form 300 wide, its right edge becomes 320.
            if (m_embedded->isResizable()) {
                m_embedded->setVisibleSize(size);
            } else {
                const OV::GP::Point formSize = m_embedded->getVisibleSize();
                setPosition({m_position.left, m_position.top, m_position.left + formSize.x,
                             m_position.top + formSize.y});
            }
        } else {
            m_embedded->setVisibleSize(size);
            FormContainer::addForm(m_embedded.get(), true);
        }
    }
    m_embedded->init();
    form->markOpaqueDataStale();
    // onInit can run more than once for the same form, for example after a new resource id; the
    // flag keeps the listener from being registered twice.
    if (!m_timerListenerRegistered) {
        form->addTimerListener(this, 0, 0);
        m_timerListenerRegistered = true;
    }
}

void SubFormControl::onDestroy()
{
    // Must come before the base class teardown, while m_form can still be used to remove the
    // listener.
    if (m_timerListenerRegistered && m_form != nullptr) {
        m_form->removeTimerListener(this, 0);
        m_timerListenerRegistered = false;
    }
    // Shut down but not destroyed: m_embedded stays set, and a later onInit initialises the same
    // object again.
    if (m_embedded != nullptr)
        m_embedded->deInit();
    FormContainer::resetForms();
    Control::onDestroy();
    FormContainer::setParent(nullptr);
}

// Brings the container's entry back in line when the embedded form has changed size. An entry from
// 0 to 100 whose form is now 120 wide gets its right edge at 120, followed by a new layout. The
// embedded form is told last, so it sees the corrected entry.
void SubFormControl::onFormChanged()
{
    FormContainer::setParent(m_form != nullptr ? m_form->getFormContainer() : nullptr);
    if (m_embedded == nullptr)
        return;
    if (Entry* entry = entryOf(*m_embedded)) {
        const OV::GP::Point size = m_embedded->getVisibleSize();
        if (entry->position.right - entry->position.left != size.x ||
            entry->position.bottom - entry->position.top != size.y) {
            entry->position.right = entry->position.left + size.x;
            entry->position.bottom = entry->position.top + size.y;
            doLayout(m_embedded.get());
        }
    }
    m_embedded->onFormChanged();
}

// --- geometry, drawing, invalidation ---

void SubFormControl::setPosition(const OV::GP::Rect& rect)
{
    OV::GP::Rect r = rect;
    // The form has the last word on the size, so it is read back after the request. Asked for 100
    // by 50 at left 10, a form that settles on 80 by 50 leaves the control's right edge at 90, not
    // 110. The old area is invalidated before anything moves.
    if (!(r == m_position) && m_embedded != nullptr) {
        m_embedded->invalidate(0);
        m_embedded->setVisibleSize({r.right - r.left, r.bottom - r.top});
        const OV::GP::Point size = m_embedded->getVisibleSize();
        r.right = r.left + size.x;
        r.bottom = r.top + size.y;
        m_embedded->markOpaqueDataStale();
    }
    Control::setPosition(r);
}

void SubFormControl::setVisible(bool visible)
{
    Control::setVisible(visible);
}

bool SubFormControl::onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region)
{
    if (m_embedded != nullptr) {
        // The embedded form may change origin and clipping while it draws, so both are saved here
        // and restored before the base class draws in outer coordinates.
        const OV::GP::Point origin = picture.getOrigin();
        const bool clipping = picture.isClipping();
        const OV::GP::Rect clip = picture.getClipRect();
        picture.setOrigin({origin.x + m_position.left, origin.y + m_position.top});
        OV::GP::Region moved;
        // The region is moved by the opposite of the origin shift, so it names the same pixels in
        // the form's own coordinates. It is a copy because the caller's region must stay as it is.
        region.copyTo(moved);
        moved.moveBy(-m_position.left, -m_position.top);
        m_embedded->onDraw(picture, moved);
        picture.setOrigin(origin);
        if (clipping)
            picture.setClipRect(clip);
        else
            picture.resetClipRect();
    }
    Control::onDraw(picture, region);
    return true;
}

bool SubFormControl::getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects)
{
    OV::GP::Region formRegion;
    const bool formInvalid = m_embedded != nullptr && m_embedded->getInvalidRegion(formRegion, 0);
    if (formInvalid)
        formRegion.moveBy(m_position.left, m_position.top);
    // With no aspects set, the control itself has nothing to repaint and just the embedded form's
    // invalid part counts. Otherwise the whole control area is reported, joined with that part.
    if (aspects == 0) {
        if (!formInvalid)
            return false;
        region.expropriate(formRegion);
        return true;
    }
    OV::GP::Region whole(m_position.isEmpty() ? OV::GP::Rect{} : m_position);
    if (formInvalid)
        OV::GP::Region::add(whole, whole, formRegion);
    region.expropriate(whole);
    return true;
}

void SubFormControl::resetInvalidAspects()
{
    Control::resetInvalidAspects();
    // Both levels must be reset together, or getInvalidRegion would go on reporting the embedded
    // form's old region.
    if (m_embedded != nullptr)
        m_embedded->resetInvalidRegion();
}

bool SubFormControl::isTransparent() const
{
    return m_embedded == nullptr || m_embedded->isTransparent();
}

// An opaque control reports its whole rectangle. A transparent one can still contain opaque parts,
// so the embedded form is asked for them and the answer is shifted to outer coordinates. False
// means that there is nothing opaque to report.
bool SubFormControl::getOpaqueRegion(OV::GP::Region& region)
{
    if (isTransparent()) {
        if (m_embedded == nullptr || !m_embedded->getOpaqueRegion(region))
            return false;
        region.moveBy(m_position.left, m_position.top);
        return true;
    }
    OV::GP::Region whole(m_position);
    region.expropriate(whole);
    return true;
}

// --- events ---

bool SubFormControl::sendEvent(std::uint32_t eventId, void* eventData)
{
    return onEvent(eventId, eventData);
}

// With an embedded form, most events go to it alone and the base class does not see them; the
// cases below are the exceptions. Without one, the control behaves like a plain Control.
bool SubFormControl::onEvent(std::uint32_t eventId, void* eventData)
{
    using namespace UIA::EventId;
    if (m_embedded == nullptr)
        return Control::onEvent(eventId, eventData);
    const bool pointCarrying = (eventId >= kMouseFirst && eventId <= kMouseLast) || eventId == kDragRequest;
    if (pointCarrying) {
        if (eventData == nullptr)
            return false;
        auto* data = static_cast<UIA::MouseEventData*>(eventData);
        // The caller's own event data is changed in place and put back afterwards. With the
        // control at left 40, an x of 55 reaches the form as 15 and is 55 again on return. The
        // cast requires that each event id in this range carries data starting with
        // MouseEventData.
        data->x -= m_position.left;
        data->y -= m_position.top;
        const bool handled = m_embedded->sendEvent(eventId, eventData);
        data->x += m_position.left;
        data->y += m_position.top;
        return handled;
    }
    switch (eventId) {
    case kDrop:
    case kDragLeft: return false;
    case QGLEvent::kCancel:
        // The embedded form handles the cancel first, while the outer capture is still in place;
        // the capture is released after that.
        m_embedded->sendEvent(eventId, eventData);
        if (m_form != nullptr && m_form->getCaptureControl() != nullptr)
            m_form->releaseMouseCapture();
        return true;
    case QGLEvent::kSelection:
        Control::onEvent(eventId, eventData);
        return m_embedded->sendEvent(eventId, eventData);
    case QGLEvent::kHintQuery: {
        auto* query = static_cast<HintQueryEventData*>(eventData);
        if (query == nullptr)
            return false;
        const OV::GP::Point saved = query->position;
        query->position.x -= m_position.left;
        query->position.y -= m_position.top;
        const bool answered = m_embedded->sendEvent(eventId, eventData);
        query->position = saved;
        // The outer control answers only if the embedded form did not. The position is restored
        // before this, so the base class sees outer coordinates.
        return answered || Control::onEvent(eventId, eventData);
    }
    default: return m_embedded->sendEvent(eventId, eventData);
    }
}

// --- record ---

bool SubFormControl::read(OV::GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    // Version 0 and versions above kVersion are refused. The fields are only stored here; the form
    // they describe is built later by onInit.
    const std::uint32_t version = stream.readU32();
    if (version > kVersion)
        return DETAIL::rejectRecordVersion("Invalid SubForm control resource version!");
    if (version == 0)
        return false;
    m_formClassName = stream.readString();
    m_formResourceId = stream.readU32();
    return DETAIL::isStreamGood(stream);
}

bool SubFormControl::write(OV::GP::Stream& stream)
{
    Control::write(stream);
    stream.writeU32(kVersion);
    stream.writeString(m_formClassName);
    stream.writeU32(m_formResourceId);
    return DETAIL::isStreamGood(stream);
}

// --- the embedded form's container ---

void SubFormControl::setCursor(Form&, void* cursor)
{
    // The outer form knows this control and not the embedded form, so the form argument is dropped
    // and the call goes on in the control's name.
    setCursor(cursor);
}

void SubFormControl::setCursor(void* cursor)
{
    if (m_form != nullptr)
        m_form->setCursor(*this, cursor);
}

void SubFormControl::resetCursor()
{
    if (m_form != nullptr)
        m_form->resetCursor();
    m_cursorForm = nullptr;
}

void SubFormControl::onControlEnableChanged(const Control& control)
{
    if (m_form != nullptr)
        m_form->onControlEnableChanged(control);
}

void SubFormControl::onControlVisibleChanged(const Control& control)
{
    if (m_form != nullptr)
        m_form->onControlVisibleChanged(control);
}

void SubFormControl::onControlSelected(const Control& control, const Form&, bool selected)
{
    if (m_form != nullptr)
        m_form->onControlSelected(control, selected);
}

void SubFormControl::onControlKeyFocusChanged(const Control& control, bool focus)
{
    if (m_form != nullptr)
        m_form->onControlKeyFocusChanged(control, focus);
}

void SubFormControl::onFormKeyFocusChanged(const Form& form, bool focus)
{
    if (m_form != nullptr)
        m_form->onFormKeyFocusChanged(form, focus);
}

void SubFormControl::onChildOptDataDirty()
{
    // The opaque area of this control depends on the embedded form, so a change inside makes the
    // outer form's data stale too.
    if (m_form != nullptr)
        m_form->markOpaqueDataStale();
}

// Returns true only if the capture moves to a different embedded form. The outer form must also
// capture this control, or later mouse events would not be routed here; with nested sub forms this
// repeats level by level.
bool SubFormControl::setMouseCapture(Form& form)
{
    bool result = false;
    if (m_captureForm != &form) {
        // The qualified call runs the base version. The override below would also release the
        // capture in the outer form.
        FormContainer::releaseMouseCapture();
        m_captureForm = &form;
        result = true;
    }
    if (m_form != nullptr && m_form->getCaptureControl() != this)
        m_form->setMouseCapture(*this);
    return result;
}

bool SubFormControl::releaseMouseCapture()
{
    if (Form* captured = m_captureForm) {
        // Cleared before the form is called, so a nested call to this method finds no captured
        // form and does not release it a second time.
        m_captureForm = nullptr;
        if (captured->getCaptureControl() != nullptr)
            captured->Form::releaseMouseCapture();
    }
    if (m_form != nullptr && m_form->getCaptureControl() != nullptr)
        m_form->releaseMouseCapture();
    return true;
}

Control* SubFormControl::getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const
{
    if (m_embedded == nullptr)
        return nullptr;
    return m_embedded->getAutomationControlUnderPoint({point.x - m_position.left, point.y - m_position.top},
                                                      automationId);
}

Control* SubFormControl::getControlWithAutomationID(std::int32_t automationId) const
{
    return m_embedded != nullptr ? m_embedded->getControlWithAutomationID(automationId) : nullptr;
}

// The embedded form's origin is the control's top left corner. With the control at (40, 10), a
// form point (5, 5) becomes (45, 15) in the container, and translatePointContainerToForm turns it
// back.
void SubFormControl::translateRectFormToContainer(const Form&, OV::GP::Rect& rect) const
{
    rect.left += m_position.left;
    rect.right += m_position.left;
    rect.top += m_position.top;
    rect.bottom += m_position.top;
}

void SubFormControl::translatePointFormToContainer(const Form&, OV::GP::Point& point) const
{
    point.x += m_position.left;
    point.y += m_position.top;
}

void SubFormControl::translatePointContainerToForm(const Form&, OV::GP::Point& point) const
{
    point.x -= m_position.left;
    point.y -= m_position.top;
}

// Conversion takes two steps, first into the outer form's coordinates and then on through that
// form, which may itself be embedded. Without an outer form the value is left unchanged. The other
// screen, window and overlay methods work the same way.
void SubFormControl::translateRectFormToScreen(const Form& form, OV::GP::Rect& rect) const
{
    if (m_form == nullptr)
        return;
    translateRectFormToContainer(form, rect);
    m_form->translateRectToScreen(rect);
}

void SubFormControl::translateRectFormToWindow(const Form& form, OV::GP::Rect& rect) const
{
    if (m_form == nullptr)
        return;
    translateRectFormToContainer(form, rect);
    m_form->translateRectToWindow(rect);
}

void SubFormControl::translatePointFormToScreen(const Form& form, OV::GP::Point& point) const
{
    if (m_form == nullptr)
        return;
    translatePointFormToContainer(form, point);
    m_form->translatePointToScreen(point);
}

void SubFormControl::translatePointFormToWindow(const Form& form, OV::GP::Point& point) const
{
    if (m_form == nullptr)
        return;
    translatePointFormToContainer(form, point);
    m_form->translatePointToWindow(point);
}

void SubFormControl::translatePointFormToOverlay(const Form& form, OV::GP::Point& point) const
{
    if (m_form == nullptr)
        return;
    translatePointFormToContainer(form, point);
    m_form->translatePointToOverlay(point);
}

void SubFormControl::translateRectFormToOverlay(const Form& form, OV::GP::Rect& rect) const
{
    if (m_form == nullptr)
        return;
    translateRectFormToContainer(form, rect);
    m_form->translateRectToOverlay(rect);
}

// --- stacked ---

Control* StackedSubFormControl::createControl()
{
    return new StackedSubFormControl();
}

StackedSubFormControl::~StackedSubFormControl() = default;

Form* StackedSubFormControl::onCreateEmbeddedForm()
{
    // onInit reads the id after this call, so a zero sends it down the branch that adds the form
    // without loading a resource. m_embedded is still null at that point, so the setter only
    // stores the value.
    if (getFormResourceID() != 0)
        setFormResourceID(0);
    return new StackedForm();
}

StackedForm* StackedSubFormControl::getStackedForm() const
{
    // The cast is unchecked and relies on onCreateEmbeddedForm above creating nothing but a
    // StackedForm.
    return static_cast<StackedForm*>(getEmbeddedForm());
}

} // namespace OV::QGL
