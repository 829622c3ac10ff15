/*
 * Passes each event on within the same call, so code that holds a single Tclient_events pointer
 * can serve several watchers.
 */
#pragma once
// Tells several watchers of the client what one would be told, in the order they were added.

#include <vector>

#include "protocol/client_events.h"

class Tclient_events_fanout final : public Tclient_events {
public:
    // Null is dropped here, so the loops below need no check; a receiver added twice is told
    // twice. Not to be called from inside an event, since growing the vector would invalidate the
    // running loop.
    void add(Tclient_events* receiver) {
        if (receiver) receivers_.push_back(receiver);
    }
    void states_set(uint32_t client_state, uint32_t line_state, int32_t channels) override {
        for (Tclient_events* r : receivers_)
            r->states_set(client_state, line_state, channels);
    }
    void traffic_report(const Ttraffic_figures& figures) override {
        for (Tclient_events* r : receivers_)
            r->traffic_report(figures);
    }
    void autohangup_evaluated(const Tautohangup_outcome& outcome) override {
        for (Tclient_events* r : receivers_)
            r->autohangup_evaluated(outcome);
    }
    void incoming_call(std::string_view call_line) override {
        for (Tclient_events* r : receivers_)
            r->incoming_call(call_line);
    }
    void connection_lost() override {
        for (Tclient_events* r : receivers_)
            r->connection_lost();
    }
    // The base has an empty default for this and the next two, so without an override the event
    // would silently end here.
    void command_asked(int32_t command) override {
        for (Tclient_events* r : receivers_)
            r->command_asked(command);
    }
    void connect_asked() override {
        for (Tclient_events* r : receivers_)
            r->connect_asked();
    }
    void server_refused(Tserver_refusal why) override {
        for (Tclient_events* r : receivers_)
            r->server_refused(why);
    }

private:
    // Not owned, and never removed: each must outlive the last event sent through here.
    std::vector<Tclient_events*> receivers_;
};
