#pragma once
// TessoraEngineDialogs: the engine's dialogs as the editor shows them. There are no dialog
// windows yet, so every call keeps the engine's behaviour without a user interface
// (BEngineDialogs). Created by the application object and handed to the engine.

#include "Engine/EngineCore/BEngineDialogs.h"

class TessoraEngineDialogs : public BEngineDialogs {};
