// A kernel model wired to a simulated target through the stand-in host's
// records, so that every host call is logged: the fixture of the kernel tests.
#pragma once

#include "kernel/kernel_model.h"
#include "simulated/kernel_image.h"
#include "simulated/simulated_target.h"
#include "standin/host_records.h"

#include <cstdint>
#include <string>
#include <vector>

struct KernelWorld {
    explicit KernelWorld(const KernelImageConfig& config = KernelImageConfig{},
                         ReadStrategy strategy = ReadStrategy::kBulk)
        : image(target, config), model(strategy) {
        records.SetTarget(&target);
        model.Host().Attach(records.ServiceRecord());
    }

    // One object of every kind: task 1, semaphore 2, event flag 3, data queue
    // 4 (send side 5), mailbox 6, memory pool 7, cyclic handler 8.
    void AddOneOfEach() {
        TaskSpec task;
        task.name = "MainTask";
        image.AddTask(task);
        image.AddSemaphore(1, 1, 1);
        image.AddEventFlag(0, 0);
        image.AddDataQueue(4);
        image.AddMailbox();
        image.AddMemoryPool(4, 32, 4);
        image.AddCyclicHandler("TickHandler", true, 10);
    }

    // Table symbols for every kind, so that any kind the census meets has one.
    void DefineKindTables() {
        const char* tables[] = {"_kernel_cyc", "_kernel_sem", "_kernel_flg",
                                "_kernel_dtq", "_kernel_mbx", "_kernel_mpf"};
        for (const char* table : tables) {
            target.Symbols().AddSymbol(table, image.AllocateRam(kTableSize), kTableSize);
        }
    }
    static constexpr uint32_t kTableSize = 16;

    std::vector<ServiceCall>& Calls() { return records.Calls(); }

    size_t Count(Service service) {
        size_t count = 0;
        for (const ServiceCall& call : records.Calls()) {
            count += call.service == service ? 1 : 0;
        }
        return count;
    }
    // Calls of `service` whose first argument is `address` (reads, memoryB).
    size_t CountAt(Service service, uint32_t address) {
        size_t count = 0;
        for (const ServiceCall& call : records.Calls()) {
            count += call.service == service && call.args[0] == address ? 1 : 0;
        }
        return count;
    }
    // The texts of the expressions evaluated, in order.
    std::vector<std::string> Expressions() {
        std::vector<std::string> texts;
        for (const ServiceCall& call : records.Calls()) {
            if (call.service == Service::kCommand) {
                texts.push_back(call.text);
            }
        }
        return texts;
    }
    bool Evaluated(const std::string& text) {
        for (const std::string& evaluated : Expressions()) {
            if (evaluated == text) {
                return true;
            }
        }
        return false;
    }

    uint32_t SymbolAddress(const std::string& name) const {
        uint32_t address = 0;
        target.Symbols().AddressOf(name, address);
        return address;
    }

    bool Discover() {
        model.DiscoverKernel();
        return model.discovered;
    }

    // A byte that follows from its address, never the same twice in a row.
    static uint8_t PatternByte(uint32_t address) {
        return static_cast<uint8_t>(address * 7 + (address >> 8));
    }
    // Maps a segment of its own filled with PatternByte.
    void MapPattern(uint32_t base, uint32_t size) {
        target.Memory().Map(base, size);
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; ++i) {
            bytes[i] = PatternByte(base + i);
        }
        target.Memory().Write(base, bytes.data(), size);
    }

    SimulatedTarget target;
    KernelImage image;
    HostRecords records;
    KernelModel model;
};
