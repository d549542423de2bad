#pragma once
// BT2PatchParser: the receiver of the version-2 grammar. It runs the parse over the text that its
// LexerInput delivers and keeps the context stack through which an element's place is known;
// what an element means belongs to the reader methods, each named after its callback. Loading
// thread only, one read at a time.

#include "Engine/StoredForms/T2PatchActions.h"
#include "Engine/StoredForms/T2PatchScanner.h"

#include <cstdint>
#include <string>
#include <vector>

class BT2PatchParser : public T2PatchScanner {
public:
    BT2PatchParser() = default;
    ~BT2PatchParser() override;

    // One pass of the grammar over the input, with the string pool and a context stack holding 0
    // for its length: 0 accepted, 1 syntax error, 2 stack exhausted. The rest of the input is
    // scanned away afterwards, so the same object can read again.
    int ParseText();

    // Set once a parse message arrived (the first one is kept).
    bool Aborted() const noexcept { return m_abort; }
    const std::string& ErrorMessage() const noexcept { return m_errorMessage; }
    int ErrorLine() const noexcept { return m_errorLine; }

    // The context stack: depth 0 is the top entry; -1 past its bottom.
    void SetContext(std::int32_t context);
    void LeaveContext();
    std::int32_t Context(std::size_t depth = 0) const noexcept;

    // Reader actions. Set takes every list it is given.
    virtual void CreateBank(const char* name, const char* version);
    virtual void CloseBank();
    virtual void CreateProgramContainer(const char* index, const char* name, const char* type, const char* version);
    virtual void CloseProgramContainer();
    virtual void CreateProgram(const char* index, const char* name, const char* version);
    virtual void CloseProgram();
    virtual void CreateGroup(const char* index, const char* name, const char* version);
    virtual void CloseGroup();
    virtual void CreateZone(const char* index, const char* groupIndex, const char* version);
    virtual void CloseZone();
    virtual void CreatePreset(const char* version);
    virtual void SetOutputIdx(int index);
    virtual void Set(int kind, BT2PrsVTagList* first, BT2PrsVTagList* second, BT2PrsVTagList* third,
                     BT2PrsVTagList* fourth, BT2PrsVTagListList* lists);
    // Leaving an "Outputs" element: the multi's output configuration is checked.
    virtual void CheckOutputConfiguration();

protected:
    friend void T2PatchParseError(BT2PatchParser* reader, const char* message);

    void NewLineNotify() override;
    void ParseError(const char* message) override;

private:
    std::vector<std::int32_t> m_context;
    bool m_abort = false;
    std::string m_errorMessage;
    int m_errorLine = 0;
};
