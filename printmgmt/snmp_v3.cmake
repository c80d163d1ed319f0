# SNMPv3: the adapter links the security library (only snmp_v3_adapter*.cpp include
# its headers).
target_link_libraries(kelvpm_core PUBLIC netsnmp)
