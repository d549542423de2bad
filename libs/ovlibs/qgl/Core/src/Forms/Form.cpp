/*
 * Holds a list of controls over a background and mediates between them and the container that
 * shows the form. create() loads a resource through read(); init() then loads the picture, settles
 * size and transparency and initialises the controls, and deInit() undoes that state. The control
 * list is kept in ascending layer order, so its back is the topmost control and hit tests walk it
 * backwards. Raw pointers to the captured, hovered and cursor controls refer into that list, so
 * taking out, hiding or disabling a control has to clear them too.
 */
#include "qgl/Form.h"
#include "Detail/RectMath.h"

#include <algorithm>
#include <cstring>

#include "Detail/ResourceAccess.h"
#include "gp/Stream.h"
#include "qgl/FormContainer.h"
#include "qgl/Lib.h"
#include "qgl/ResourceManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL {

std::vector<Form::FormClassEntry> Form::m_collFormClasses;
eORBMode Form::s_eDefaultORBMode = eORBCached;

namespace {

using DETAIL::contains;

// The leave event of a control that stops being under the pointer: a zeroed mouse record.
void sendLeave(Control* control)
{
    OV::UIA::MouseEventData data;
    control->sendEvent(OV::UIA::EventId::kMouseLeave, &data);
}

} // namespace

void Form::addFormClass(const char* name, Factory factory)
{
    m_collFormClasses.push_back({std::string(name != nullptr ? name : ""), factory});
}

// Returns the earliest match: addFormClass() appends without looking for duplicates, so a second
// registration under the same name stays hidden behind the first. Lengths are compared before
// bytes, so a name that is merely a prefix of another does not match. An unknown or null name
// gives null.
Form::Factory Form::findFormClass(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const std::size_t length = std::strlen(name);
    for (const FormClassEntry& entry : m_collFormClasses)
        if (entry.name.size() == length && std::memcmp(entry.name.data(), name, length) == 0)
            return entry.factory;
    return nullptr;
}

Form::Form() : m_orbMode(s_eDefaultORBMode)
{
    m_background.setDrawMode(eDrawColour);
}

Form::~Form()
{
    // Cleared first so that deInit() and the hooks below make no calls into the container during
    // destruction. The resource manager is still used to give back the background picture, so it
    // must outlive the form.
    m_container = nullptr;
    deInit();
    while (!m_controls.empty()) {
        Control* control = m_controls.back();
        m_controls.pop_back();
        control->onDestroy();
        delete control;
    }
}

// --- creation and life cycle ---

bool Form::create(std::uint32_t resourceId)
{
    // The old content goes before the new resource is looked up, so a failed load leaves an empty
    // form with no resource ID rather than the previous one.
    m_resourceId = kNoResource;
    removeAllControls();
    deInit();
    if (m_resourceManager == nullptr)
        return false;
    std::unique_ptr<OV::GP::Stream> stream = DETAIL::fetchFormResource(*m_resourceManager, resourceId);
    if (!stream)
        return false;
    // Has to be set before read(), because readControl() passes it on when it maps control IDs.
    m_resourceId = resourceId;
    read(*stream);
    stream.reset();
    // Controls added by read() while the form was uninitialised have not had onInit() yet; this
    // call gives it to them once the size and background are settled.
    init();
    return true;
}

// May be called repeatedly: the background setters use it to recompute transparency and size after
// a change. The picture is allocated only if it is not already held, so repeated calls do not take
// it twice.
void Form::init()
{
    if (m_background.getPictureID() != 0 && m_background.getPicture() == nullptr)
        m_background.getPictureRef().alloc(getPictureManager(), false);

    const OV::UIA::Picture* picture = m_background.getPicture();
    switch (m_background.getDrawMode()) {
    case 0:
        m_backgroundTransparent = true;
        break;
    case 1:
        // Opaque only when the top byte of the colour is 0xFF: 0xFF000000 counts as opaque,
        // 0x80FFFFFF as transparent.
        m_backgroundTransparent = m_background.getColour() < 0xFF000000u;
        break;
    case 2:
    case 3:
        m_backgroundTransparent = picture != nullptr && picture->hasAlphaChannel();
        // The picture dictates the form size, except along an axis where it is drawn stretched and
        // is itself resizable. A stretched picture that resizes only horizontally therefore leaves
        // the width alone and fixes the height.
        if (picture != nullptr) {
            const bool stretched = m_background.getDrawMode() == eDrawStretched;
            if (!stretched || !picture->isHorzResizable())
                m_size.x = std::int32_t(picture->getAnimationWidth());
            if (!stretched || !picture->isVertResizable())
                m_size.y = std::int32_t(picture->getAnimationHeight());
        }
        break;
    default:
        m_backgroundTransparent = false;
        break;
    }

    // A fixed-size form has its minimum and optimal size follow the size just settled from the
    // picture.
    if (!m_resizable) {
        m_minimumSize = m_size;
        m_optimalSize = m_size;
    }
    if (m_container != nullptr)
        m_container->onFormChanged(*this);

    // The old value decides whether the controls get onInit(): it runs on the first init() after
    // construction or deInit(), not on the later calls made by the setters.
    const bool wasInitialized = m_initialized;
    m_initialized = true;
    if (!wasInitialized)
        for (std::size_t i = 0; i < m_controls.size(); ++i)
            m_controls[i]->onInit(this);
    markOpaqueDataStale();
}

// Resets what the form holds about its controls but keeps the controls themselves, so a later
// init() can start them again. Focus, hover, capture and selection are dropped while the control
// pointers are still valid.
void Form::deInit()
{
    if (m_container != nullptr) {
        OV::UIA::EventTarget* focus = m_container->getKeyFocusElement();
        if (focus != nullptr && std::find(m_controls.begin(), m_controls.end(), focus) != m_controls.end())
            m_container->resetKeyFocusElement();
    }
    if (m_multiControlMouseOver) {
        // The set is moved to a local before events go out, since a handler may call back and
        // change the member while it is being walked. A moved-from set has unspecified contents,
        // hence the explicit clear().
        const std::set<Control*> leaving = std::move(m_mouseOverControls);
        m_mouseOverControls.clear();
        for (Control* control : leaving)
            sendLeave(control);
    }
    m_cursorControl = nullptr;
    m_mouseOverControl = nullptr;
    m_mouseOverCandidate = nullptr;
    m_captureControl = nullptr;
    // Reports a deselection for each selected control so that the container does not go on
    // treating it as selected; the control's own flag is not touched here.
    for (std::size_t i = 0; i < m_controls.size(); ++i)
        if (m_controls[i]->isSelected())
            onControlSelected(*m_controls[i], false);
    releaseBackgroundPicture();
    m_initialized = false;
}

// --- resources ---

PictureManager* Form::getPictureManager() const
{
    return m_resourceManager != nullptr ? DETAIL::pictureManagerOf(*m_resourceManager) : nullptr;
}

FontManager* Form::getFontManager() const
{
    return m_resourceManager != nullptr ? DETAIL::fontManagerOf(*m_resourceManager) : nullptr;
}

OV::UIA::Picture* Form::allocPicture(std::uint32_t pictureId)
{
    PictureManager* manager = getPictureManager();
    return manager != nullptr ? DETAIL::allocPicture(*manager, pictureId) : nullptr;
}

void Form::releasePicture(std::uint32_t pictureId)
{
    if (PictureManager* manager = getPictureManager())
        DETAIL::releasePicture(*manager, pictureId);
}

ManagerContainer* Form::getFrame() const
{
    return m_container != nullptr ? m_container->getManagerContainer() : nullptr;
}

void Form::setResourceManager(ResourceManager* manager)
{
    // Just stores the pointer, without taking ownership. A picture still held is later given back
    // through whichever manager is set at that time.
    m_resourceManager = manager;
}

void Form::setFormContainer(FormContainer* container)
{
    m_container = container;
}

void Form::setClientData(void*) {}

// --- background ---

void Form::releaseBackgroundPicture()
{
    m_background.releasePicture(getPictureManager());
}

void Form::setBackgroundPictureID(std::uint32_t id)
{
    // An unchanged ID keeps the loaded picture. For a new one the old picture is released while
    // its ID is still in place, because the ID is overwritten next.
    if (id != m_background.getPictureID()) {
        releaseBackgroundPicture();
        m_background.getPictureRef().setID(id);
    }
    PictureManager* pictures = getPictureManager();
    // Without a picture manager only the ID is stored, and a later init() allocates the picture.
    // When one is loaded here, init() has to follow, since the picture can change both the form
    // size and its transparency.
    if (pictures != nullptr && m_background.getPicture() == nullptr) {
        m_background.getPictureRef().alloc(pictures, false);
        init();
        invalidate(0);
    }
}

std::uint32_t Form::getBackgroundPictureID() const
{
    return m_background.getPictureID();
}

void Form::setBackgroundDrawMode(eDrawMode mode)
{
    if (mode == m_background.getDrawMode())
        return;
    m_background.setDrawMode(mode);
    init();
    invalidate(0);
}

eDrawMode Form::getBackgroundDrawMode() const
{
    return m_background.getDrawMode();
}

void Form::setBackgroundColor(std::uint32_t colour)
{
    if (colour == m_background.getColour())
        return;
    m_background.setColour(colour);
    init();
    invalidate(0);
}

std::uint32_t Form::getBackgroundColor() const
{
    return m_background.getColour();
}

// --- size and layout ---

void Form::markOpaqueDataStale()
{
    // The container is told only if the form is transparent, as what lies behind it then matters
    // to the container's own data as well.
    m_opaqueDataStale = true;
    if (m_container != nullptr && isTransparent())
        m_container->onChildOptDataDirty();
}

void Form::resize(OV::GP::Point size)
{
    if (size == m_size)
        return;
    // A resizable form is held at its minimum on each axis separately: with a minimum of 100 x 50,
    // a request for 80 x 70 gives 100 x 70. Controls are laid out again only if the clamped size
    // differs from the current one. A fixed form takes the size as it is, without moving its
    // controls.
    if (m_resizable) {
        const OV::GP::Point clamped{std::max(size.x, m_minimumSize.x), std::max(size.y, m_minimumSize.y)};
        if (clamped != m_size) {
            const OV::GP::Point old = m_size;
            m_size = clamped;
            onLayoutControls(old);
        }
    } else {
        m_size = size;
    }
    invalidate(0);
    markOpaqueDataStale();
}

void Form::setVisibleSize(OV::GP::Point size)
{
    resize(size);
}

OV::GP::Point Form::getVisibleSize() const
{
    return m_size;
}

OV::GP::Point Form::getOptimalSize() const
{
    return m_optimalSize;
}

void Form::setOptimalSize(OV::GP::Point size)
{
    m_optimalSize = size;
}

void Form::setResizable(bool resizable, OV::GP::Point minimumSize)
{
    m_resizable = resizable;
    // A form that is not resizable has its current size as its minimum, and the argument is
    // ignored.
    m_minimumSize = resizable ? minimumSize : m_size;
}

// Adapts the controls to a size already stored in m_size; the caller passes the previous one. The
// low four bits of the layout flags choose the horizontal rule and the bits above them the
// vertical rule, so a control can stretch across and move down at once.
void Form::onLayoutControls(OV::GP::Point oldSize)
{
    // The differences are old minus new, so subtracting them adds growth. Going from width 200 to
    // 260 gives dx = -60: stretch moves the right edge by 60, move shifts both edges by 60.
    const std::int32_t dx = oldSize.x - m_size.x;
    const std::int32_t dy = oldSize.y - m_size.y;
    // Each size is halved before subtracting, so centred controls do not drift over many small
    // steps. From 200 to 201 the shift is 0 and from 201 to 202 it is 1, together the same as
    // going from 200 to 202 directly.
    const std::int32_t hx = oldSize.x / 2 - m_size.x / 2;
    const std::int32_t hy = oldSize.y / 2 - m_size.y / 2;
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        Control* control = m_controls[i];
        OV::GP::Rect rect = control->getPosition();
        const OV::GP::Rect before = rect;
        switch (control->getLayoutFlags() & 0xF) {
        case Control::kLayoutStretch:
            rect.right -= dx;
            break;
        case Control::kLayoutMove:
            rect.left -= dx;
            rect.right -= dx;
            break;
        case Control::kLayoutCentre:
            rect.left -= hx;
            rect.right -= hx;
            break;
        default:
            break;
        }
        switch (control->getLayoutFlags() >> 4) {
        case Control::kLayoutStretch:
            rect.bottom -= dy;
            break;
        case Control::kLayoutMove:
            rect.top -= dy;
            rect.bottom -= dy;
            break;
        case Control::kLayoutCentre:
            rect.top -= hy;
            rect.bottom -= hy;
            break;
        default:
            break;
        }
        if (rect != before)
            control->setPosition(rect);
    }
}

OV::GP::Rect Form::getControlArea() const
{
    if (m_controls.empty())
        return {};
    // Starts from a real control rather than an empty rectangle, which would pull the origin into
    // the area. Hidden controls count too.
    OV::GP::Rect area = m_controls.front()->getPosition();
    for (const Control* control : m_controls) {
        const OV::GP::Rect& rect = control->getPosition();
        area.left = std::min(area.left, rect.left);
        area.top = std::min(area.top, rect.top);
        area.right = std::max(area.right, rect.right);
        area.bottom = std::max(area.bottom, rect.bottom);
    }
    return area;
}

void Form::moveAllControlsBy(OV::GP::Point offset, bool)
{
    if (offset.x == 0 && offset.y == 0)
        return;
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        OV::GP::Rect rect = m_controls[i]->getPosition();
        rect.left += offset.x;
        rect.right += offset.x;
        rect.top += offset.y;
        rect.bottom += offset.y;
        m_controls[i]->setPosition(rect);
    }
    markOpaqueDataStale();
}

// --- controls and layers ---

void Form::insertByLayer(Control* control)
{
    // Finds the first control of a higher layer, so the new one lands on top of its own layer.
    // With layers 0, 0, 2, a control of layer 0 goes to index 2, just before the last. This keeps
    // the list sorted, which frontControl() and the hit tests depend on.
    const auto before = std::find_if(m_controls.begin(), m_controls.end(), [&](const Control* other) {
        return other->getFormLayer() > control->getFormLayer();
    });
    m_controls.insert(before, control);
}

void Form::markIterationModified()
{
    // Marks only the innermost running iteration; popCheck() hands the mark outwards when that one
    // ends.
    if (!m_iterationChecks.empty())
        m_iterationChecks.back().modified = true;
}

void Form::pushCheck(Control* current)
{
    m_iterationChecks.push_back({false, current});
}

// Needs a matching pushCheck(), since it reads the last entry unconditionally. A change seen in a
// nested iteration also concerns the one around it, so the flag is passed to the next entry before
// the result is returned.
bool Form::popCheck()
{
    const bool modified = m_iterationChecks.back().modified;
    m_iterationChecks.pop_back();
    if (modified && !m_iterationChecks.empty())
        m_iterationChecks.back().modified = true;
    return modified;
}

// The form owns the control from here on and deletes it unless it is detached or unlinked. It
// starts enabled and visible whatever state it came with.
void Form::addControl(Control* control)
{
    if (control == nullptr)
        return;
    control->setEnable(true);
    control->setVisible(true);
    insertByLayer(control);
    // On an uninitialised form onInit() is left to init(), which covers the whole list; on a
    // running form that moment has passed, so it is called here.
    if (m_initialized)
        control->onInit(this);
    control->invalidate(0);
    markOpaqueDataStale();
}

// Raises a control within its own layer only. Higher layers stay above it, and a control not on
// this form is ignored.
void Form::frontControl(Control* control)
{
    const auto it = std::find(m_controls.begin(), m_controls.end(), control);
    if (it == m_controls.end())
        return;
    auto last = it;
    while (last + 1 != m_controls.end() && (*(last + 1))->getFormLayer() == control->getFormLayer())
        ++last;
    if (last == it)
        return;
    // Rotates by one place so that the others keep their relative order: A, B, C of one layer
    // become B, C, A when A is raised.
    std::rotate(it, it + 1, last + 1);
    markIterationModified();
    control->invalidate(0);
}

// Expects the control to carry its new layer already, because insertByLayer() reads it to find the
// place. The control ends up topmost within that layer.
void Form::onControlLayerChanged(const Control& control)
{
    const auto it = std::find(m_controls.begin(), m_controls.end(), &control);
    if (it == m_controls.end())
        return;
    // The pointer is copied out before erase(), which invalidates the iterator.
    Control* moved = *it;
    m_controls.erase(it);
    insertByLayer(moved);
    markIterationModified();
    markOpaqueDataStale();
}

Control* Form::getControl(std::uint32_t id) const
{
    // Searches from the top, so if several controls share an ID the one nearest the front is
    // returned.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
        if ((*it)->getID() == id)
            return *it;
    return nullptr;
}

bool Form::getControlPosition(std::uint32_t id, OV::GP::Rect& rect) const
{
    const Control* control = getControl(id);
    // An unknown ID leaves the caller's rectangle unchanged.
    if (control == nullptr)
        return false;
    rect = control->getPosition();
    return true;
}

// Takes the pointer out of the list and nothing more: no hook runs, no hover or capture state is
// cleared and the control is not deleted.
void Form::unlinkControl(Control* control)
{
    const auto it = std::find(m_controls.begin(), m_controls.end(), control);
    if (it != m_controls.end())
        m_controls.erase(it);
}

// Shared path of removeControl() and detachControl(). It first cuts the links from the form and
// container to the control, then runs onDestroy(), and finally takes it off the list and returns
// it to the caller, who owns it. Null means there is nothing to own.
Control* Form::takeControl(std::uint32_t id, bool destroying)
{
    const auto it = std::find_if(m_controls.begin(), m_controls.end(),
                                 [id](const Control* control) { return control->getID() == id; });
    if (it == m_controls.end())
        return nullptr;
    Control* control = *it;
    // The order of the conditions matters: erase() runs in multi-hover mode even when detaching,
    // so no stale pointer stays in the set, while the leave event is sent only when the control is
    // to be destroyed.
    if (m_multiControlMouseOver && m_mouseOverControls.erase(control) != 0 && destroying)
        sendLeave(control);
    if (m_mouseOverControl == control)
        m_mouseOverControl = nullptr;
    if (m_mouseOverCandidate == control)
        m_mouseOverCandidate = nullptr;
    // The member is cleared before the container is called, so a call back into
    // releaseMouseCapture() finds nothing left to release.
    if (m_captureControl == control) {
        m_captureControl = nullptr;
        if (m_container != nullptr)
            m_container->releaseMouseCapture();
    }
    if (m_cursorControl == control)
        resetCursor();
    if (m_container != nullptr && m_container->getKeyFocusElement() == control)
        m_container->resetKeyFocusElement();
    if (control->isSelected())
        onControlSelected(*control, false);
    control->onDestroy();

    // The control's hooks may have changed the list: look the ID up again.
    const auto again = std::find_if(m_controls.begin(), m_controls.end(),
                                    [id](const Control* c) { return c->getID() == id; });
    // A hook has already taken the control out, so null is returned and the caller does not delete
    // it a second time.
    if (again == m_controls.end())
        return nullptr;
    Control* taken = *again;
    // Read while the control is still at hand, so the area it covered can be repainted once it is
    // off the list.
    const OV::GP::Rect oldRect = taken->getPosition();
    m_controls.erase(again);
    markIterationModified();
    invalidateRect(oldRect);
    markOpaqueDataStale();
    return taken;
}

void Form::removeControl(std::uint32_t id)
{
    // Deleting the null returned for an unknown ID has no effect.
    delete takeControl(id, true);
}

Control* Form::detachControl(std::uint32_t id)
{
    // Ownership passes to the caller, who has to delete the control or add it to a form again.
    // onDestroy() has run by then.
    return takeControl(id, false);
}

void Form::removeAllControls()
{
    invalidate(0);
    // The container's key focus must not be left on a control that is about to be destroyed.
    if (m_container != nullptr) {
        OV::UIA::EventTarget* focus = m_container->getKeyFocusElement();
        if (focus != nullptr && std::find(m_controls.begin(), m_controls.end(), focus) != m_controls.end())
            m_container->resetKeyFocusElement();
    }
    if (m_multiControlMouseOver) {
        const std::set<Control*> leaving = std::move(m_mouseOverControls);
        m_mouseOverControls.clear();
        for (Control* control : leaving)
            sendLeave(control);
    }
    m_captureControl = nullptr;
    m_mouseOverControl = nullptr;
    m_mouseOverCandidate = nullptr;
    m_cursorControl = nullptr;
    while (!m_controls.empty()) {
        // Controls go from the top down, and each leaves the list before its hooks run, so code
        // called from them does not find a control that is being destroyed.
        Control* control = m_controls.back();
        m_controls.pop_back();
        if (control->isSelected())
            onControlSelected(*control, false);
        control->onDestroy();
        delete control;
    }
    markIterationModified();
    markOpaqueDataStale();
}

void Form::setAllControlsEnable(bool enable)
{
    for (std::size_t i = 0; i < m_controls.size(); ++i)
        if (m_controls[i]->isEnabled() != enable)
            m_controls[i]->setEnable(enable);
}

// Walks from the topmost control down, so where controls overlap the one in front wins. Hidden
// controls are passed over; disabled ones still hit unless enabledOnly is set.
Control* Form::pointOverControl(OV::GP::Point point, bool enabledOnly) const
{
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        const Control* control = *it;
        if (control->isVisible() && (!enabledOnly || control->isEnabled()) && contains(control->getPosition(), point))
            return *it;
    }
    return nullptr;
}

// --- notifications from controls ---

void Form::updateControlVars(const Control& control)
{
    // Called after either state has changed. A control that is both visible and enabled may keep
    // capture, hover and cursor; losing one of the two is enough to drop them all.
    if (control.isVisible() && control.isEnabled())
        return;
    // The const is cast away because the members and the set hold non-const pointers; the control
    // is compared and not altered.
    Control* const c = const_cast<Control*>(&control);
    if (m_captureControl == c) {
        m_captureControl = nullptr;
        if (m_container != nullptr)
            m_container->releaseMouseCapture();
    }
    m_mouseOverControls.erase(c);
    if (m_mouseOverControl == c)
        m_mouseOverControl = nullptr;
    if (m_mouseOverCandidate == c)
        m_mouseOverCandidate = nullptr;
    if (m_cursorControl == c)
        resetCursor();
}

void Form::onControlEnableChanged(const Control& control)
{
    // The form's own pointers are cleared first, so the container's handler sees a form that no
    // longer refers to a disabled control.
    updateControlVars(control);
    if (m_container != nullptr)
        m_container->onControlEnableChanged(control);
}

void Form::onControlVisibleChanged(const Control& control)
{
    updateControlVars(control);
    markOpaqueDataStale();
    if (m_container != nullptr)
        m_container->onControlVisibleChanged(control);
}

void Form::onControlSelected(const Control& control, bool selected)
{
    if (m_container != nullptr)
        m_container->onControlSelected(control, *this, selected);
}

void Form::onControlKeyFocusChanged(const Control& control, bool focus)
{
    if (m_container != nullptr)
        m_container->onControlKeyFocusChanged(control, focus);
}

void Form::onFormKeyFocusChanged(const Form& form, bool focus)
{
    if (m_container != nullptr)
        m_container->onFormKeyFocusChanged(form, focus);
}

void Form::setCursor(Control& control, void* cursor)
{
    // Remembers which control asked for the cursor, so that it can be reset when that control is
    // hidden, disabled or taken off the form.
    m_cursorControl = &control;
    if (m_container != nullptr)
        m_container->setCursor(*this, cursor);
}

void Form::resetCursor()
{
    // Does nothing unless a control of this form set the cursor, so a cursor set from elsewhere is
    // left alone.
    if (m_cursorControl == nullptr)
        return;
    m_cursorControl = nullptr;
    if (m_container != nullptr)
        m_container->resetCursor();
}

void Form::setMouseCapture(Control& control)
{
    // Capture held by another control is given up before the new one takes it; asking again for
    // the same control skips the release. The container captures for the form as a whole, and
    // m_captureControl records which control it is meant for.
    if (m_captureControl != nullptr && m_captureControl != &control) {
        m_captureControl = nullptr;
        if (m_container != nullptr)
            m_container->releaseMouseCapture();
    }
    m_captureControl = &control;
    if (m_container != nullptr)
        m_container->setMouseCapture(*this);
}

void Form::releaseMouseCapture()
{
    if (m_captureControl == nullptr)
        return;
    m_captureControl = nullptr;
    if (m_container != nullptr)
        m_container->releaseMouseCapture();
}

void Form::onFormChanged()
{
    for (std::size_t i = 0; i < m_controls.size(); ++i)
        m_controls[i]->onFormChanged();
}

void Form::setVisible(bool visible)
{
    m_visible = visible;
    // Showing just sets the flag. Hiding also has to give up focus, capture, cursor and hover,
    // since a hidden form must not go on receiving input through them.
    if (visible)
        return;
    if (m_container != nullptr) {
        OV::UIA::EventTarget* focus = m_container->getKeyFocusElement();
        if (focus != nullptr && std::find(m_controls.begin(), m_controls.end(), focus) != m_controls.end())
            m_container->resetKeyFocusElement();
    }
    releaseMouseCapture();
    resetCursor();
    // In multi-hover mode the hovered controls are in the set, otherwise at most one is in
    // m_mouseOverControl, so one of the two sources is told of the leave.
    if (m_multiControlMouseOver) {
        const std::set<Control*> leaving = std::move(m_mouseOverControls);
        m_mouseOverControls.clear();
        for (Control* control : leaving)
            sendLeave(control);
    } else if (m_mouseOverControl != nullptr) {
        sendLeave(m_mouseOverControl);
    }
    m_mouseOverControl = nullptr;
    m_mouseOverCandidate = nullptr;
}

// --- timers and modes ---

void Form::addTimerListener(OV::UIA::EventTarget* target, std::uint32_t id, std::uint32_t period)
{
    m_timerListeners.push_back({target, id, period, period});
}

void Form::removeTimerListener(OV::UIA::EventTarget* target, std::uint32_t id)
{
    // Target and ID must both match, and one entry goes per call. Listeners added twice therefore
    // need two removals.
    const auto it = std::find_if(m_timerListeners.begin(), m_timerListeners.end(), [&](const TimerListener& t) {
        return t.target == target && t.id == id;
    });
    if (it != m_timerListeners.end())
        m_timerListeners.erase(it);
}

void Form::enableMultiControlMouseOverMode(bool enable)
{
    m_multiControlMouseOver = enable;
    // The two modes keep hover in different members, so both are emptied and tracking starts
    // afresh. No leave events are sent.
    m_mouseOverControl = nullptr;
    m_mouseOverCandidate = nullptr;
    m_mouseOverControls.clear();
}

void Form::setORBMode(eORBMode mode)
{
    // Setting cached mode while it is already on acts as a request to refresh, marking the data
    // stale. A real change of mode marks nothing here.
    const bool again = mode == eORBCached && m_orbMode == eORBCached;
    m_orbMode = mode;
    if (again)
        markOpaqueDataStale();
}

// --- translations and automation ---

void Form::translatePointToScreen(OV::GP::Point& point) const
{
    // A form without a container leaves the coordinates as they are; the other translations below
    // do the same.
    if (m_container != nullptr)
        m_container->translatePointFormToScreen(*this, point);
}

void Form::translatePointToWindow(OV::GP::Point& point) const
{
    if (m_container != nullptr)
        m_container->translatePointFormToWindow(*this, point);
}

void Form::translateRectToScreen(OV::GP::Rect& rect) const
{
    if (m_container != nullptr)
        m_container->translateRectFormToScreen(*this, rect);
}

void Form::translateRectToWindow(OV::GP::Rect& rect) const
{
    if (m_container != nullptr)
        m_container->translateRectFormToWindow(*this, rect);
}

void Form::translatePointToOverlay(OV::GP::Point& point) const
{
    if (m_container != nullptr)
        m_container->translatePointFormToOverlay(*this, point);
}

void Form::translateRectToOverlay(OV::GP::Rect& rect) const
{
    if (m_container != nullptr)
        m_container->translateRectFormToOverlay(*this, rect);
}

void Form::translateRectFormToContainer(OV::GP::Rect& rect) const
{
    if (m_container != nullptr)
        m_container->translateRectFormToContainer(*this, rect);
}

void Form::translatePointFormToContainer(OV::GP::Point& point) const
{
    if (m_container != nullptr)
        m_container->translatePointFormToContainer(*this, point);
}

Control* Form::getAutomationControlUnderPoint(OV::GP::Point point, std::int32_t& automationId) const
{
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        Control* control = *it;
        if (!control->isEnabled() || !contains(control->getPosition(), point))
            continue;
        // An automatable control answers for itself, and a negative ID lets the search go on to
        // controls beneath it. One that is not automatable is searched inside if it is a form
        // container. The output ID is set here only on a hit.
        if (control->getAutomatable()) {
            const std::int32_t id = control->getAutomationID(point);
            if (id >= 0) {
                automationId = id;
                return control;
            }
        } else if (FormContainer* inner = control->castToFormContainer()) {
            if (Control* found = inner->getAutomationControlUnderPoint(point, automationId))
                return found;
        }
    }
    return nullptr;
}

Control* Form::getControlWithAutomationID(std::int32_t automationId) const
{
    // -1 stands for no ID, so it is turned away before a control can claim it.
    if (automationId == -1)
        return nullptr;
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        Control* control = *it;
        if (!control->getAutomatable()) {
            if (FormContainer* inner = control->castToFormContainer())
                if (Control* found = inner->getControlWithAutomationID(automationId))
                    return found;
        } else if (control->getSupportsAutomationID(automationId)) {
            return control;
        }
    }
    return nullptr;
}

// --- the form resource ---

bool Form::read(OV::GP::Stream& stream)
{
    // The version decides which fields follow: the size from 3, the resizable flag and minimum
    // size from 5, the hint text from 6. Fields of later versions keep their present values, and a
    // newer version than this code knows is refused before anything is changed.
    const std::uint32_t version = stream.readU32();
    if (version > kResourceVersion) {
        Lib::reportInvalidVersion("Invalid Form resource version!");
        return false;
    }
    // Version 1 stores a bare picture ID instead of a background record, so the draw mode is set
    // to picture to go with it.
    if (version == 1) {
        const std::uint32_t pictureId = stream.readU32();
        if (m_background.getDrawMode() != eDrawPicture) {
            m_background.setDrawMode(eDrawPicture);
            init();
            invalidate(0);
        }
        setBackgroundPictureID(pictureId);
    } else {
        // The record replaces the picture id: give back a picture of the old one first.
        releaseBackgroundPicture();
        if (!m_background.read(stream))
            return false;
        if (version >= 3) {
            m_size.x = Lib::recordCoordinate(stream.readS32());
            m_size.y = Lib::recordCoordinate(stream.readS32());
        }
        if (version >= 5) {
            m_resizable = stream.readU8() != 0;
            if (m_resizable) {
                m_minimumSize.x = Lib::recordCoordinate(stream.readS32());
                m_minimumSize.y = Lib::recordCoordinate(stream.readS32());
                // The optimal size is not stored; it starts as the size just read. For a fixed
                // form init() sets both limits.
                m_optimalSize = m_size;
            }
        }
        if (version >= 6)
            m_hintText = stream.readString();
    }
    // A negative count turns into a very large one, -1 into 4294967295, so the loop relies on a
    // failing record to stop it.
    const std::uint32_t count = std::uint32_t(stream.readS32());
    removeAllControls();
    // A count beyond the data ends at the first record that cannot be read.
    for (std::uint32_t i = 0; i < count; ++i)
        if (!readControl(stream, version < 4))
            return false;
    return Lib::isStreamGood(stream);
}

bool Form::readControl(OV::GP::Stream& stream, bool oldFormVersion)
{
    if (oldFormVersion)
        return false;
    // Skips the leading word of the record, which write() fills with 1.
    stream.readU32();
    const std::uint32_t id = stream.readU32();
    const std::string className = stream.readString();
    const std::string altClassName = stream.readString();

    // The alternative class is tried first. If it is empty or cannot be created, the ordinary
    // class name serves, and the alternative name is still kept so that write() can store it
    // again.
    Control* control = nullptr;
    if (!altClassName.empty())
        control = Control::createObject(altClassName.c_str());
    if (control == nullptr)
        control = Control::createObject(className.c_str());
    if (control == nullptr)
        return false;
    if (!altClassName.empty())
        control->setAltClassName(altClassName);
    // Until addControl() takes it over the control belongs to this function, so it is deleted on
    // the ways out before that.
    if (!control->read(stream)) {
        delete control;
        return false;
    }
    const std::uint32_t mapped =
        m_resourceManager != nullptr ? DETAIL::mapControlId(*m_resourceManager, m_resourceId, id) : id;
    // A mapped ID of 0 drops the control without failing the load. This is decided after its
    // record has been read, so the stream already stands at the next one.
    if (mapped == 0) {
        delete control;
    } else {
        control->setID(mapped);
        addControl(control);
    }
    return Lib::isStreamGood(stream);
}

// Writes the newest layout in the exact order in which read() takes it back. The minimum size is
// stored only for a resizable form, matching the condition there.
bool Form::write(OV::GP::Stream& stream)
{
    stream.writeU32(kResourceVersion);
    if (!m_background.write(stream))
        return false;
    stream.writeS32(m_size.x);
    stream.writeS32(m_size.y);
    stream.writeU8(m_resizable ? 1 : 0);
    if (m_resizable) {
        stream.writeS32(m_minimumSize.x);
        stream.writeS32(m_minimumSize.y);
    }
    stream.writeString(m_hintText);
    std::int32_t count = 0;
    // IDs with the top bit set are negative as signed values and are not saved: 0x80000001 is left
    // out. The count precedes the records, so this test must stay the same as the one in the loop
    // below.
    for (const Control* control : m_controls)
        if (std::int32_t(control->getID()) >= 0)
            ++count;
    stream.writeS32(count);
    for (Control* control : m_controls) {
        if (std::int32_t(control->getID()) < 0)
            continue;
        stream.writeU32(1);
        stream.writeU32(control->getID());
        stream.writeString(control->getClassName());
        stream.writeString(control->getAltClassName());
        // Checks the header fields before the control adds its own data; the first failure ends
        // the whole write.
        if (!Lib::isStreamGood(stream) || !control->write(stream))
            return false;
    }
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL
