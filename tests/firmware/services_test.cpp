// The service call: every number reaches its service, which refuses IDs of
// the wrong kind and parameters out of range.
#include "kernel_harness.h"

namespace {

// The harness takes service arguments as 32-bit words, so the negative TMO_FEVR goes in as its
// unsigned bit pattern.
constexpr uint32_t kForever = static_cast<uint32_t>(TMO_FEVR);

// All rows run one after another as T1 on the same kernel, with no restart between them. A refusal
// must therefore leave nothing behind, or the rows after it would start from a changed state.
TEST_F(KernelTest, EveryServiceRefusesWhatIsNotItsToTake) {
    uint32_t out = 0;
    // A valid address that lies in no memory pool, for the row that returns a foreign block.
    uint32_t outside = 0;
    // Limits are tried one step outside: the last ID is 17, so 18 is refused, and the lowest
    // priority is 8, so 9 is. Pool blocks start at offsets 0 and 16, which makes test_pool + 4 the
    // inside of the first one.
    struct Case {
        const char* what;
        uint32_t number;
        std::vector<uint32_t> args;
        ER expected;
    } cases[] = {
        {"act_tsk of a semaphore", SVC_ACT_TSK, {SEM_TPRI}, E_ID},
        {"wup_tsk of ID 0", SVC_WUP_TSK, {0}, E_ID},
        {"wup_tsk past the last ID", SVC_WUP_TSK, {TEST_ID_MAX + 1}, E_ID},
        {"twai_sem of a task", SVC_TWAI_SEM, {T2, kForever}, E_ID},
        {"sig_sem of an event flag", SVC_SIG_SEM, {FLG}, E_ID},
        {"twai_flg of a semaphore", SVC_TWAI_FLG, {SEM_TPRI, 1, TWF_ORW, Word(&out), kForever}, E_ID},
        {"set_flg of a mailbox", SVC_SET_FLG, {MBX, 1}, E_ID},
        {"clr_flg of a mailbox", SVC_CLR_FLG, {MBX, 0}, E_ID},
        {"tsnd_dtq to a sending side", SVC_TSND_DTQ, {DTQ + 1, 1, kForever}, E_ID},
        {"trcv_dtq of a mailbox", SVC_TRCV_DTQ, {MBX, Word(&out), kForever}, E_ID},
        {"snd_mbx to a data queue", SVC_SND_MBX, {DTQ, Word(&out)}, E_ID},
        {"trcv_mbx of a memory pool", SVC_TRCV_MBX, {MPF, Word(&out), kForever}, E_ID},
        {"tget_mpf of a mailbox", SVC_TGET_MPF, {MBX, Word(&out), kForever}, E_ID},
        {"rel_mpf to a mailbox", SVC_REL_MPF, {MBX, Word(test_pool)}, E_ID},
        {"sta_cyc of a task", SVC_STA_CYC, {T1}, E_ID},
        {"stp_cyc of a task", SVC_STP_CYC, {T1}, E_ID},
        {"a timeout below TMO_FEVR", SVC_TWAI_SEM, {SEM_TPRI, static_cast<uint32_t>(-2)}, E_PAR},
        {"a sleep below TMO_FEVR", SVC_TSLP_TSK, {static_cast<uint32_t>(-5)}, E_PAR},
        {"a delay beyond the time range", SVC_DLY_TSK, {0x80000000u}, E_PAR},
        {"a wait for no bit", SVC_TWAI_FLG, {FLG, 0, TWF_ORW, Word(&out), kForever}, E_PAR},
        {"an unknown wait mode", SVC_TWAI_FLG, {FLG, 1, 2, Word(&out), kForever}, E_PAR},
        {"no message", SVC_SND_MBX, {MBX, 0}, E_PAR},
        {"a block of no pool", SVC_REL_MPF, {MPF, Word(&outside)}, E_PAR},
        {"the middle of a block", SVC_REL_MPF, {MPF, Word(test_pool + 4)}, E_PAR},
        {"a priority past the lowest", SVC_ROT_RDQ, {TEST_PRI_MAX + 1}, E_PAR},
        {"a dormant task's wake-up", SVC_WUP_TSK, {T5}, E_OBJ},
        {"no such service", SVC_SET_TIM + 1, {}, E_RSFN},
    };
    for (const Case& c : cases) {
        // CallAs is given five words whatever the row holds, so missing arguments are passed as 0.
        // The copy has no bound of its own: a row may not list more than SERVICE_ARGS words.
        uint32_t args[SERVICE_ARGS] = {};
        std::copy(c.args.begin(), c.args.end(), args);
        EXPECT_EQ(CallAs(T1, c.number, {args[0], args[1], args[2], args[3], args[4]}), c.expected) << c.what;
        EXPECT_EQ(Running(), T1) << c.what << ": refused, nothing waits";
    }
    // Checked once for the whole table: no refused call activated T5, rotated T3 and T4 or took a
    // task out of the queue.
    EXPECT_EQ(Queue(READY_QUEUE), (std::vector<ID>{T1, T2, T3, T4, IDLE}));
}

} // namespace
