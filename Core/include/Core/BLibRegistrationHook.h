#pragma once
// BLibRegistrationHook: how the options reach the list of installed libraries. That list lives in
// the database layer above the core services, so the core cannot call it directly; the database
// layer installs its registration functions here when it initialises (BLibHandling::Initialize).
// While none is installed, loading and storing the options skip that step. Set once on the main
// thread during start-up.

class BLibRegistrationHook {
public:
    BLibRegistrationHook() = delete;

    using Function = void (*)(bool);

    // Called last by BOptions::GetFromRegistry and BOptions::PutToRegistry with their flag.
    static inline Function s_pInitRegistration = nullptr;
    static inline Function s_pDeInitRegistration = nullptr;
};
