#include "app/BAppModule.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFolder.h"
#include "Core/BHeapMem.h"
#include "Core/BMessage.h"
#include "Core/BOptions.h"
#include "Core/BRegistry.h"
#include "Core/BSIMDFeatures.h"
#include "Core/BUndoBuffer.h"
#include "Core/BUnicode.h"
#include "Core/FileTypes.h"
#include "Core/InvokeInGuiThread.h"
#include "Core/Monolith/BMonolith.h"
#include "Database/BLibHandling.h"
#include "Database/BLibraryInfo.h"
#include "Database/TessoraDbInit.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/LFO/BLfoBase.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Samples/BSample.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "Engine/StoredForms/BTSDExport.h"
#include "OS/CursorShape.h"
#include "OVSound/Lib.h"
#include "OVSound/RepositoryFactory.h"
#include "OVSound/SubtreeItem.h"
#include "ProductRegistry/lib_interface.h"
#include "SoundConverter/Lib.h"
#include "TessoraUI/CustomPicturePool.h"
#include "TessoraUI/TessoraAppModule.h"
#include "app/BApp.h"
#include "gp/HThread.h"
#include "gp/Lib.h"
#include "gp/Registry.h"
#include "gp/TessoraFeature.h"
#include "ovxml/Lib.h"
#include "qgl/Lib.h"
#include "tallo/BusinessAnalytics.h"

#include <thread>

#ifndef TESSORA_VERSION
#define TESSORA_VERSION ""
#endif

namespace {

// The program's identity.
constexpr OV::GP::FileTypeMacMagic kCreatorCode = 0x4F762444; // 'Ov$D'
constexpr bool kUndoEnabled = true;
// The sampler's id as the authoring application of the item trees it writes.
constexpr unsigned kAuthoringApplicationID = 2;
// The parameter tag of the instruments' volume.
constexpr std::int32_t kVolumeTag = 411;

BFileName child(const BFileName& folder, const char* name, bool isFolder)
{
    BFileName path(folder);
    path.Concat(BFileName(name, isFolder));
    return path;
}

void createWhenMissing(const BFileName& folder)
{
    if (!BFile::PathExists(folder))
        BFolder::Create(folder, false);
}

} // namespace

BAppModule::~BAppModule()
{
    if (m_analyticsShutDown.valid())
        m_analyticsShutDown.wait();
}

bool BAppModule::initRegistry() const
{
    OV::GP::Registry::init(kRegistryKey, kRegistryKey);
    BRegistry::SetText(BRegistry::defaultRegKey, kRegistryKey);
    BRegistry::SetText(BRegistry::regValNamePrefix, "");
    // The options build and tear down the library list through hooks the database layer installs.
    BLibHandling::Initialize();
    return true;
}

int BAppModule::initializeHeapMemory()
{
    return BHeapMem::Initialize();
}

BApp* BAppModule::createApplication()
{
    return new BApp;
}

std::string BAppModule::programVersion() const
{
    return TESSORA_VERSION;
}

bool BAppModule::init()
{
    BEngine::InitializeTLS();
    std::string appName;
    BUnicode::OSCodePageToUnicode(appName, kAppName, false);
    OV::GP::Lib::init(kCreatorCode, appName.c_str());
    ov::tessora_feature::init();
    OV::UIA::Lib::init();
    OV::QGL::Lib::init();
    OV::XML::Lib::init();
    FileTypes::staticInit();

    // The item container: the library's factory first, then the sampler's own on top of it,
    // which serves every item created from now on.
    OV::SOUND::Lib::init(kAuthoringApplicationID, OV::SOUND::Lib::createVersionString(6, 4, 2, 93),
                         OV::SOUND::RepositoryFactory::getInstance());
    OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());

    lib_interface::ProductAccess& products = lib_interface::getAccess().getPA();
    products.init();
    products.startCompleteScan(nullptr, true);
    OV::SOUNDCONVERTER::Lib::init();

    if (initializeHeapMemory() != 0)
        return false;

    BOptions::GetFromRegistry(true);
    BOptions::crashDumpMode = 1;
    setupLocalInstallation();
    BParProperties::ReplaceDefaultValue(kVolumeTag, BOptions::GetDefaultVolume());

    BLfoBase::Initialize();
    Module::Initialize();
    BContMod::Initialize();
    BFile::Initialize();
    BEngine::instCounter = 0;
    BTimeMachine::InitializeModulation();
    BSample::Initialize();
    BEffectSurroundPanner::Initialize();
    // Every reader of library containers from now on answers from the structure cache.
    BMonolith::Monolith::Initialize();
    BAutomationObject::staticInit();
    BModTargetBase::staticInit();
    if (kUndoEnabled)
        BUndoBuffer::undoBuffer.Initialize();

    InitAppModule();
    InvokeInGuiThread::init();
    BTSDExport::staticInit();
    BSIMDFeatures::Check();
    CursorShape::Initialize();

    OV::GP::HThread mainThread;
    OV::GP::HThread::_getHCurrentThread(mainThread);
    BMessage::Initialize(mainThread, kAppName);
    CustomPicturePool::customPicturePool = new CustomPicturePool;

    TessoraDbInit::initPreGUIAvailable(true);
    registerDatabaseFileTypes();

    BApp* const app = createApplication();
    if (!attachApplication(app)) {
        if (app != nullptr)
            app->postQuit();
        return false;
    }
    BEngine::CleanUpDispensibleFilesAndFolders(true);
    BEngine::MakeProcessImageRealtimeCapable();
    TessoraDbInit::initPostGUIAvailable();
    setupBusinessAnalytics(*app);
    m_bInitialised = true;
    return true;
}

void BAppModule::setupLocalInstallation()
{
    const BFileName shared = BOptions::GetSharedAppDataPath();
    const BFileName documents = BOptions::GetUserDocPath();
    const BFileName appData = BOptions::GetAppDataPath();
    if (shared.IsEmpty() || documents.IsEmpty() || appData.IsEmpty() || !BFile::PathExists(shared))
        return;

    createWhenMissing(appData);
    createWhenMissing(documents);
    createWhenMissing(child(appData, "logging", true));

    for (const char* name : {"presets", "scripts", "pictures"}) {
        BFileName source = child(shared, name, true);
        BFileName target = child(documents, name, true);
        if (BFile::PathExists(source) && !BFile::PathExists(target)) {
            BFolder::Create(target, false);
            BFolder::DuplicateFolderStructure(source, target);
        }
    }
    createWhenMissing(child(documents, "ir_samples", true));

    const BFileName sharedDefaults = child(shared, "default", true);
    if (BFile::PathExists(sharedDefaults)) {
        const BFileName userDefaults = child(appData, "default", true);
        createWhenMissing(userDefaults);
        for (const char* file : {"tessora_def.oti", "tessora_def.otm", "kettlor_def.otm", "outputs_rtas.cfg",
                                 "outputs_sta.cfg", "outputs_vst.cfg", "outputs_vst_8.cfg", "outputs_vst_16.cfg",
                                 "haltra-template.tsd"}) {
            const BFileName source = child(sharedDefaults, file, false);
            const BFileName target = child(userDefaults, file, false);
            // What the user has is never overwritten.
            if (BFile::PathExists(source) && !BFile::PathExists(target))
                BFile::Duplicate(target, source);
        }
    }

    if (!BOptions::searchScopeInitialized) {
        BOptions::searchDBFoldersCustom.clear();
        if (const BLibraryInfo* library = BLibHandling::FindLibrary(0, 0)) {
            const BFileName folder = library->getBasePath();
            if (!folder.IsEmpty() && BFile::PathExists(folder))
                BOptions::searchDBFoldersCustom.push_back(folder);
        }
        BOptions::CalcSearchDBFolders();
        BOptions::searchScopeInitialized = true;
    }
}

void BAppModule::setupBusinessAnalytics(BApp& app)
{
    for (const auto& [name, value] : OV::UIA::readTalloProperties(app))
        ov::tallo::addSuperProperty(name, value);
    BusinessAnalytics::init(kRegistryKey, BusinessAnalytics::HostInfo(0, std::string(), std::string()));
    BusinessAnalytics::SessionInfo::instance().addEditor();
}

void BAppModule::deInit(bool /*initResult*/)
{
    TessoraDbInit::deInit(false);
    BTSDExport::staticDeInit();
    DeInitAppModule();
    if (isApplicationAttached())
        destroyApplication();

    // May block; the rest of the shut-down goes on meanwhile. An exception stays in the future.
    m_analyticsShutDown = std::async(std::launch::async, [] { BusinessAnalytics::deInit(); });

    delete CustomPicturePool::customPicturePool;
    CustomPicturePool::customPicturePool = nullptr;
    InvokeInGuiThread::deInit();
    if (kUndoEnabled)
        BUndoBuffer::undoBuffer.UnInitialize();
    BModTargetBase::staticDeinit();
    BAutomationObject::staticDeinit();
    BMonolith::Monolith::UnInitialize();
    Module::UnInitialize();
    BSample::UnInitialize();
    BEngine::CleanUpDispensibleFilesAndFolders(false);
    CursorShape::UnInitialize();
    BMessage::UnInitialize();

    BOptions::PutToRegistry(true);
    BOptions::CleanUp();
    OV::GP::Registry::deInit();

    OV::SOUNDCONVERTER::Lib::deInit();
    lib_interface::getAccess().getPA().deInit();
    OV::SOUND::Lib::deInit();
    FileTypes::staticDeInit();
    OV::XML::Lib::deInit();
    OV::QGL::Lib::deInit();
    OV::UIA::Lib::deInit();

    BHeapMem::UnInitialize();
    ov::tessora_feature::deInit();
    OV::GP::Lib::deInit();

    m_analyticsShutDown.wait();
    m_bInitialised = false;
}
