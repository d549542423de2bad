#include "Engine/Model/BSnapshot.h"

BSnapshot::BSnapshot(BProgram* program) : m_program(program), m_id(s_nextId.fetch_add(1)) {}

BSnapshot::~BSnapshot() = default;
