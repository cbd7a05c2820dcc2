/* Memory of the MPS3 with AN547, through the Secure aliases the core starts
 * with: the code in the ITCM (512 KiB at 0x10000000, where the Secure vector
 * table is at reset), the data in the DTCM (512 KiB at 0x30000000). */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x10000000, LENGTH = 512K
    RAM (rwx) : ORIGIN = 0x30000000, LENGTH = 512K
}

INCLUDE sections.ld
