/* Memory of the MPS2 with AN505, through the Secure aliases the core starts
 * with: the code in SSRAM1 (4 MiB at 0x10000000, where the Secure vector
 * table is at reset), the data in SSRAM2 (2 MiB at 0x38000000). */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x10000000, LENGTH = 4M
    RAM (rwx) : ORIGIN = 0x38000000, LENGTH = 2M
}

INCLUDE sections.ld
