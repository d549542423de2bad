#pragma once
// BScriptParser: the script engine of one script slot of an instrument or of the multi. For now
// it holds what the object model needs: its binding to an instrument and slot, the file base
// path, the script text and the per-group buffer the running script keeps; the language itself
// comes with the script runtime. Owned by the instrument (or the multi) that created it with new.
// Bound and reset on control threads; the per-group buffer is exchanged inside synced jobs.

#include <map>
#include <string>
#include <utility>

class BEngine;

class BScriptParser {
public:
    explicit BScriptParser(BEngine* engine) noexcept : m_engine(engine) {}
    ~BScriptParser();
    BScriptParser(const BScriptParser&) = delete;
    BScriptParser& operator=(const BScriptParser&) = delete;

    // [control] Clears the script (text and compiled state); the binding stays.
    void Reset();

    // [control] Binds the parser to an instrument and script slot and sets its file base path:
    // the instrument's library folder when it has one, else the user documents folder.
    void SetEnvironment(int programIdx, int slot);

    // [audio inside a synced job] Copies the entries that still fit (the smaller of the old and
    // new count) from the current per-group buffer into newBuffer, installs newBuffer with count
    // entries and returns the previous buffer (null when there was none). The caller owns both.
    int* ChangeNumGroupsBuffer(int* newBuffer, int count) noexcept;
    int* GetGroupsBuffer() const noexcept { return m_groupsBuffer; }
    int GetGroupsBufferCount() const noexcept { return m_groupsBufferCount; }

    void SetScriptText(std::string text) { m_text = std::move(text); }
    const std::string& GetScriptText() const noexcept { return m_text; }
    bool IsEmpty() const noexcept { return m_text.empty(); }

    BEngine* GetEngine() const noexcept { return m_engine; }
    int GetProgramIdx() const noexcept { return m_programIdx; }
    int GetSlot() const noexcept { return m_slot; }
    const std::string& GetBasePath() const noexcept { return m_basePath; }

    // User-interface variables and control parameters (sources BScriptParserControlPars.cpp).
    // The running script declares its UI variables (name as written, handle) and sets control
    // parameters per handle; the script language fills these when it exists. [control]
    void DefineVariable(const std::string& name, int handle);
    // The handle of a UI variable of the script, by its exact name; false when there is none.
    bool LookupVariable(const std::string& name, int& handle) const;
    void SetControlPar(int handle, int parameter, int value);
    // The value of control parameter `parameter` of `handle`; 0 for one the script never set.
    int DoGetControlPar(int handle, int parameter) const;

private:
    BEngine* m_engine;
    int m_programIdx = -1;
    int m_slot = -1;
    std::string m_basePath;
    std::string m_text;
    int* m_groupsBuffer = nullptr;
    int m_groupsBufferCount = 0;
    // UI variables and control parameters
    std::map<std::string, int> m_variables;
    std::map<std::pair<int, int>, int> m_controlPars;
};
