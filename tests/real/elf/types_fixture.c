/* Variables whose DWARF types cover every kind of type record the host makes:
 * typedef, const and volatile chains, arrays, unions, and unnamed members. */
#include <stddef.h>
#include <stdint.h>

typedef struct {
    uint8_t tag;
    uint32_t value;
} pair_t;

union word {
    uint32_t whole;
    uint8_t bytes[4];
};

struct outer {
    uint16_t first;
    union {
        uint32_t as_word;
        uint16_t as_half;
    };
    struct {
        uint8_t inner;
        uint32_t inner_word;
    };
    uint32_t last;
};

struct plain {
    uint32_t a;
    uint8_t b;
};

const pair_t const_pair = {1, 2};
volatile struct plain volatile_plain;
pair_t pair_array[3];
union word word_union;
struct outer outer_struct;
int plain_int;
const void* const opaque = NULL;

/* The offsets as this compiler laid them out, for the tests to compare with. */
const uint16_t fixture_offsets[] = {
    offsetof(pair_t, tag),           offsetof(pair_t, value),       offsetof(union word, bytes),
    offsetof(struct outer, first),   offsetof(struct outer, as_word), offsetof(struct outer, as_half),
    offsetof(struct outer, inner),   offsetof(struct outer, inner_word), offsetof(struct outer, last),
    offsetof(struct plain, b),       offsetof(union word, whole),
};

void fixture_function(void);
void fixture_function(void) {
    plain_int = 1;
}
void (*const fixture_entry)(void) = fixture_function;
