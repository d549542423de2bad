#pragma once
// BLatencyCompensation: the latency arithmetic of one instrument and the update that realigns
// its paths when an effect's latency changes. An instrument's total latency is
// T = max(0, insert-bus latencies) + main-bus latency + send-effect latency; every bus output
// and send-effect input is delayed so that all paths leave the instrument T frames late.
// Stateless; the delays live in the buses and effects. Runs on the control thread that edits
// the instrument, through BProgram::UpdateLatencyCompensation.

class BProgram;

class BLatencyCompensation {
public:
    // Largest latency of the 16 insert buses, at least 0.
    static int MaxInsertLatency(const BProgram& program);
    // [any thread] The send latency the send builder holds (BProgram::sendLatency): the largest
    // latency of the active send effects that have a type; a bypassed one counts 0.
    static int SendEffectLatency(const BProgram& program);
    static int MainBusLatency(const BProgram& program);
    // T of the instrument.
    static int TotalLatency(const BProgram& program);
    // [control] The body of BProgram::UpdateLatencyCompensation.
    static void Update(BProgram& program, bool direct);
};
