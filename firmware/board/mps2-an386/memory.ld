/* Memory of the MPS2 with AN386: the code in SSRAM1 (4 MiB at 0), the data
 * in SSRAM2 and 3 (4 MiB at 0x20000000). */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 4M
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 4M
}

INCLUDE sections.ld
