<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="es">
<context>
    <name>TForm1</name>
    <message>
        <source>Dirección</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Buscar</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Calve</source>
        <translation>Key</translation>
    </message>
    <message>
        <source>Valor</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>coorenadas no definidas</source>
        <translation>coordinates not set</translation>
    </message>
    <message>
        <source>Demo uso API de Google Maps</source>
        <translation>Google Maps API usage demo</translation>
    </message>
    <message>
        <source>¿Qué hay aquí?</source>
        <translation>What&apos;s here?</translation>
    </message>
    <message>
        <source>Resultado %1</source>
        <translation>Result %1</translation>
    </message>
    <message>
        <source>Latitud=</source>
        <translation>Latitude=</translation>
    </message>
    <message>
        <source>Longitud=</source>
        <translation>Longitude=</translation>
    </message>
    <message>
        <source>Ajustar a resultados</source>
        <translation>Fit to results</translation>
    </message>
    <message>
        <source>Todos los resultados a la vista (Ctrl+0)</source>
        <translation>All results in view (Ctrl+0)</translation>
    </message>
    <message>
        <source>Detalles</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Exportar…</source>
        <translation>Export…</translation>
    </message>
    <message>
        <source>Dirección cortada: admite hasta %1 caracteres</source>
        <translation>Address cut short: it takes up to %1 characters</translation>
    </message>
    <message>
        <source>Exportado a </source>
        <translation>Exported to </translation>
    </message>
    <message>
        <source>Lote…</source>
        <translation>Batch…</translation>
    </message>
    <message>
        <source>Geocodificar una lista de direcciones</source>
        <translation>Geocode a list of addresses</translation>
    </message>
    <message>
        <source>Lote</source>
        <translation>Batch</translation>
    </message>
    <message>
        <source>Lote en marcha</source>
        <translation>Batch running</translation>
    </message>
    <message>
        <source>Hay un lote en marcha. ¿Detenerlo y cerrar la ventana?</source>
        <translation>A batch is running. Stop it and close the window?</translation>
    </message>
</context>
<context>
    <name>ui::BatchModel</name>
    <message>
        <source>Dirección</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Estado</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Lugares</source>
        <translation>Places</translation>
    </message>
    <message>
        <source>Parcial</source>
        <translation>Partial</translation>
    </message>
    <message>
        <source>Dirección encontrada</source>
        <translation>Address found</translation>
    </message>
    <message>
        <source>Coordenadas</source>
        <translation>Coordinates</translation>
    </message>
    <message>
        <source>Origen</source>
        <translation>Source</translation>
    </message>
</context>
<context>
    <name>ui::BatchPage</name>
    <message>
        <source>Todos</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Dudosos</source>
        <translation>Doubtful</translation>
    </message>
    <message>
        <source>Fallidos</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>Filas que se muestran</source>
        <translation>Rows shown</translation>
    </message>
    <message>
        <source>Lugar elegido para la fila</source>
        <translation>Place chosen for the row</translation>
    </message>
    <message>
        <source>Pausa</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Seguir</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Exportar…</source>
        <translation>Export…</translation>
    </message>
    <message>
        <source>Guardar…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>Abrir…</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>%v de %m</source>
        <translation>%v of %m</translation>
    </message>
    <message>
        <source>Ya hay un lote en marcha</source>
        <translation>A batch is already running</translation>
    </message>
    <message>
        <source>No hay servicio para el lote</source>
        <translation>No service for the batch</translation>
    </message>
    <message>
        <source>Lote en pausa</source>
        <translation>Batch paused</translation>
    </message>
    <message>
        <source>Terminado</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>Detenido</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>Lote terminado: %1 filas</source>
        <translation>Batch finished: %1 rows</translation>
    </message>
    <message>
        <source>Calculando…</source>
        <translation>Calculating…</translation>
    </message>
    <message>
        <source>Quedan %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>Lugar %1: %2</source>
        <translation>Place %1: %2</translation>
    </message>
    <message>
        <source>Punto manual</source>
        <translation>Manual point</translation>
    </message>
    <message>
        <source>Espere a que termine el lote</source>
        <translation>Wait for the batch to finish</translation>
    </message>
    <message>
        <source>Buscando…</source>
        <translation>Searching…</translation>
    </message>
    <message>
        <source>La fila no tiene coordenadas</source>
        <translation>The row has no coordinates</translation>
    </message>
    <message>
        <source>Preguntar de nuevo…</source>
        <translation>Ask again…</translation>
    </message>
    <message>
        <source>Preguntar de nuevo</source>
        <translation>Ask again</translation>
    </message>
    <message>
        <source>Dirección</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Los resultados de %1 solo pueden mostrarse en su mapa: sus condiciones no permiten guardarlos ni exportarlos.</source>
        <translation>Results from %1 may only be shown on its map: its terms do not allow saving or exporting them.</translation>
    </message>
    <message>
        <source>El lote no se escribe sobre el archivo de entrada: elija otro nombre</source>
        <translation>The batch is not written over its input file: choose another name</translation>
    </message>
    <message>
        <source>Exportado a %1</source>
        <translation>Exported to %1</translation>
    </message>
    <message>
        <source>Lote guardado en %1</source>
        <translation>Batch saved to %1</translation>
    </message>
    <message>
        <source>No se puede leer %1: %2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>%1 no es un lote guardado: %2</source>
        <translation>%1 is not a saved batch: %2</translation>
    </message>
    <message>
        <source>Lote abierto: %1 filas</source>
        <translation>Batch opened: %1 rows</translation>
    </message>
    <message>
        <source>CSV (*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
    <message>
        <source>JSON Lines (*.jsonl)</source>
        <translation>JSON Lines (*.jsonl)</translation>
    </message>
    <message>
        <source>GeoJSON (*.geojson)</source>
        <translation>GeoJSON (*.geojson)</translation>
    </message>
    <message>
        <source>Exportar lote</source>
        <translation>Export batch</translation>
    </message>
    <message>
        <source>Guardar lote</source>
        <translation>Save batch</translation>
    </message>
    <message>
        <source>Lote (*.jsonl)</source>
        <translation>Batch (*.jsonl)</translation>
    </message>
    <message>
        <source>Abrir lote</source>
        <translation>Open batch</translation>
    </message>
    <message>
        <source>Lote (*.jsonl);;Todos (*)</source>
        <translation>Batch (*.jsonl);;All (*)</translation>
    </message>
    <message>
        <source>El lote se buscó con %1: elija ese servicio para seguir con él</source>
        <translation>The batch was looked up with %1: choose that service to go on with it</translation>
    </message>
    <message>
        <source>Todas las filas tienen respuesta</source>
        <translation>Every row has its answer</translation>
    </message>
</context>
<context>
    <name>ui::BatchRun</name>
    <message>
        <source>Ya hay un lote en marcha</source>
        <translation>A batch is already running</translation>
    </message>
    <message numerus="yes">
        <source>El servicio admite %n consulta(s) a la vez</source>
        <translation>
            <numerusform>The service takes %n request at a time</numerusform>
            <numerusform>The service takes %n requests at a time</numerusform>
        </translation>
    </message>
    <message>
        <source>Lote cancelado</source>
        <translation>Batch cancelled</translation>
    </message>
    <message>
        <source>Nada conocido en ese punto (%1)</source>
        <translation>Nothing known at that point (%1)</translation>
    </message>
</context>
<context>
    <name>ui::BatchSourceDialog</name>
    <message>
        <source>Lote de direcciones</source>
        <translation>Batch of addresses</translation>
    </message>
    <message>
        <source>Elegir…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>Coma (,)</source>
        <translation>Comma (,)</translation>
    </message>
    <message>
        <source>Punto y coma (;)</source>
        <translation>Semicolon (;)</translation>
    </message>
    <message>
        <source>Tabulador</source>
        <translation>Tab</translation>
    </message>
    <message>
        <source>Barra (|)</source>
        <translation>Bar (|)</translation>
    </message>
    <message>
        <source>Separador</source>
        <translation>Delimiter</translation>
    </message>
    <message>
        <source>La primera fila tiene los nombres de las columnas</source>
        <translation>The first row names the columns</translation>
    </message>
    <message>
        <source>Columnas de la dirección</source>
        <translation>Address columns</translation>
    </message>
    <message>
        <source>Archivo CSV</source>
        <translation>CSV file</translation>
    </message>
    <message>
        <source>Una dirección por línea</source>
        <translation>One address per line</translation>
    </message>
    <message>
        <source>Pegar direcciones</source>
        <translation>Paste addresses</translation>
    </message>
    <message>
        <source>Geocodificar</source>
        <translation>Geocode</translation>
    </message>
    <message>
        <source>Abrir CSV</source>
        <translation>Open CSV</translation>
    </message>
    <message>
        <source>CSV (*.csv *.txt);;Todos (*)</source>
        <translation>CSV (*.csv *.txt);;All (*)</translation>
    </message>
    <message>
        <source>No se puede leer %1: %2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>El archivo no es CSV válido: %1</source>
        <translation>The file is not valid CSV: %1</translation>
    </message>
    <message>
        <source>Columna %1</source>
        <translation>Column %1</translation>
    </message>
    <message>
        <source>No hay direcciones: pegue una por línea</source>
        <translation>No addresses: paste one per line</translation>
    </message>
    <message>
        <source>Elija un archivo CSV</source>
        <translation>Choose a CSV file</translation>
    </message>
    <message>
        <source>Marque al menos una columna con la dirección</source>
        <translation>Tick at least one column with the address</translation>
    </message>
    <message>
        <source>El archivo no tiene filas</source>
        <translation>The file has no rows</translation>
    </message>
</context>
<context>
    <name>ui::DetailsPage</name>
    <message>
        <source>Identificador del lugar</source>
        <translation>Place ID</translation>
    </message>
    <message>
        <source>Coincidencia parcial</source>
        <translation>Partial match</translation>
    </message>
    <message>
        <source>Tipo de ubicación</source>
        <translation>Location type</translation>
    </message>
    <message>
        <source>Encuadre recomendado</source>
        <translation>Recommended view</translation>
    </message>
    <message>
        <source>Límites</source>
        <translation>Bounds</translation>
    </message>
    <message>
        <source>Plus Code</source>
        <translation>Plus Code</translation>
    </message>
    <message>
        <source>Tipos</source>
        <translation>Types</translation>
    </message>
    <message>
        <source>Población</source>
        <translation>Population</translation>
    </message>
    <message>
        <source>Zona horaria</source>
        <translation>Time zone</translation>
    </message>
    <message>
        <source>Tipo de objeto OSM</source>
        <translation>OSM object type</translation>
    </message>
    <message>
        <source>Identificador OSM</source>
        <translation>OSM ID</translation>
    </message>
    <message>
        <source>Clase</source>
        <translation>Class</translation>
    </message>
    <message>
        <source>Categoría</source>
        <translation>Category</translation>
    </message>
    <message>
        <source>Tipo</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Rango del lugar</source>
        <translation>Place rank</translation>
    </message>
    <message>
        <source>Importancia</source>
        <translation>Importance</translation>
    </message>
    <message>
        <source>Caja envolvente</source>
        <translation>Bounding box</translation>
    </message>
    <message>
        <source>Confianza</source>
        <translation>Confidence</translation>
    </message>
    <message>
        <source>Tipo de coincidencia</source>
        <translation>Match type</translation>
    </message>
    <message>
        <source>Precisión</source>
        <translation>Accuracy</translation>
    </message>
    <message>
        <source>Identificador global</source>
        <translation>Global ID</translation>
    </message>
    <message>
        <source>Fuente</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Dato</source>
        <translation>Item</translation>
    </message>
    <message>
        <source>Valor</source>
        <translation>Value</translation>
    </message>
</context>
<context>
    <name>ui::ErrorWords</name>
    <message>
        <source>La dirección del servicio no vale: debe empezar por http:// o https:// y no llevar consulta (?) ni fragmento (#); revísela en Preferencias</source>
        <translation>The service address cannot be used: it must begin with http:// or https:// and hold no query (?) or fragment (#); check it in Preferences</translation>
    </message>
    <message>
        <source>No se encontró el servidor %1: revise la dirección del servicio o la red</source>
        <translation>The server %1 was not found: check the service address or the network</translation>
    </message>
    <message>
        <source>No se pudo conectar con %1: el servicio no responde o la red no llega a él</source>
        <translation>Could not connect to %1: the service is not answering or the network cannot reach it</translation>
    </message>
    <message>
        <source>%1 no respondió en %2 s: vuelva a intentarlo más tarde</source>
        <translation>%1 did not answer within %2 s: try again later</translation>
    </message>
    <message>
        <source>Se cortó la conexión con %1 antes de la respuesta: vuelva a intentarlo</source>
        <translation>The connection to %1 broke off before the answer: try again</translation>
    </message>
    <message>
        <source>No se pudo establecer una conexión segura con %1: revise la fecha del equipo y los certificados</source>
        <translation>Could not set up a secure connection to %1: check the computer&apos;s date and the certificates</translation>
    </message>
    <message>
        <source>La respuesta de %1 pasa de %2: es demasiado grande para leerla</source>
        <translation>The answer from %1 is over %2: too large to read</translation>
    </message>
    <message>
        <source>La respuesta de %1 no es HTTP: revise la dirección del servicio</source>
        <translation>The answer from %1 is not HTTP: check the service address</translation>
    </message>
    <message>
        <source>Búsqueda cancelada</source>
        <translation>Search cancelled</translation>
    </message>
    <message>
        <source>La consulta a %1 falló (%2)</source>
        <translation>The request to %1 failed (%2)</translation>
    </message>
    <message>
        <source>demasiadas consultas; vuelva a intentarlo en %1 s</source>
        <translation>too many requests; try again in %1 s</translation>
    </message>
    <message>
        <source>demasiadas consultas; vuelva a intentarlo más tarde</source>
        <translation>too many requests; try again later</translation>
    </message>
    <message>
        <source>El servicio respondió con un error: %1</source>
        <translation>The service answered with an error: %1</translation>
    </message>
    <message>
        <source>La respuesta del servicio no se puede leer (%1)</source>
        <translation>The service&apos;s answer cannot be read (%1)</translation>
    </message>
    <message>
        <source>El servicio respondió «%1»</source>
        <translation>The service answered “%1”</translation>
    </message>
    <message>
        <source>%1 respondió «%2»</source>
        <translation>%1 answered “%2”</translation>
    </message>
    <message>
        <source>Importación de %1 cancelada: los datos sin conexión siguen como estaban</source>
        <translation>Import of %1 cancelled: the offline data is as it was</translation>
    </message>
    <message>
        <source>No se pudo leer %1: los datos sin conexión siguen como estaban</source>
        <translation>Could not read %1: the offline data is as it was</translation>
    </message>
    <message>
        <source>%1 no se puede importar: los datos sin conexión siguen como estaban</source>
        <translation>%1 cannot be imported: the offline data is as it was</translation>
    </message>
    <message>
        <source>No se pudo usar el índice sin conexión %1</source>
        <translation>Could not use the offline index %1</translation>
    </message>
    <message>
        <source>El índice sin conexión %1 es de otra versión de geodemo: apártelo e importe los datos de nuevo</source>
        <translation>The offline index %1 was made by another version of geodemo: move it away and import the data again</translation>
    </message>
    <message>
        <source>Los datos sin conexión ya tienen una fuente llamada «%1»: quítela antes con «Quitar»</source>
        <translation>The offline data already has a source named “%1”: remove it first with “Remove”</translation>
    </message>
    <message>
        <source>El lote se detuvo: %1</source>
        <translation>The batch stopped: %1</translation>
    </message>
    <message>
        <source>La dirección está vacía</source>
        <translation>The address is empty</translation>
    </message>
    <message>
        <source>La dirección pasa de %1 caracteres (tiene %2)</source>
        <translation>The address is longer than %1 characters (it has %2)</translation>
    </message>
    <message>
        <source>La consulta falló</source>
        <translation>The lookup failed</translation>
    </message>
    <message numerus="yes">
        <source>(tras %n reintento(s))</source>
        <translation>
            <numerusform>(after %n retry)</numerusform>
            <numerusform>(after %n retries)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ui::ExportDialog</name>
    <message>
        <source>No se pudo escribir %1: %2</source>
        <translation>Could not write %1: %2</translation>
    </message>
    <message>
        <source>Exportar resultados</source>
        <translation>Export results</translation>
    </message>
    <message>
        <source>resultados</source>
        <translation>results</translation>
    </message>
</context>
<context>
    <name>ui::KeyStore</name>
    <message>
        <source>No se pudo leer el archivo de la clave %1: %2</source>
        <translation>Could not read the key file %1: %2</translation>
    </message>
    <message>
        <source>No se pudo crear la carpeta %1</source>
        <translation>Could not create the folder %1</translation>
    </message>
    <message>
        <source>No se pudo borrar el archivo de la clave %1: %2</source>
        <translation>Could not remove the key file %1: %2</translation>
    </message>
    <message>
        <source>No se pudo crear el archivo de la clave %1: %2</source>
        <translation>Could not create the key file %1: %2</translation>
    </message>
    <message>
        <source>No se pudo escribir el archivo de la clave %1: %2</source>
        <translation>Could not write the key file %1: %2</translation>
    </message>
    <message>
        <source>No se pudo leer la clave de Google del almacén de secretos: %1</source>
        <translation>Could not read the Google key from the secret store: %1</translation>
    </message>
    <message>
        <source>No se pudo borrar la clave de Google del almacén de secretos: %1</source>
        <translation>Could not remove the Google key from the secret store: %1</translation>
    </message>
    <message>
        <source>No se pudo guardar la clave de Google en el almacén de secretos: %1</source>
        <translation>Could not store the Google key in the secret store: %1</translation>
    </message>
</context>
<context>
    <name>ui::MapScript</name>
    <message>
        <source>El mapa no respondió a la llamada %1 en %2 s</source>
        <translation>The map did not answer the call %1 within %2 s</translation>
    </message>
    <message>
        <source>La página del mapa no está lista: no pudo ejecutar %1</source>
        <translation>The map page is not ready: it could not run %1</translation>
    </message>
    <message>
        <source>El mapa no pudo ejecutar %1: %2</source>
        <translation>The map could not run %1: %2</translation>
    </message>
</context>
<context>
    <name>ui::MessageLoop</name>
    <message>
        <source>Error desconocido</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>ui::OfflineDataDialog</name>
    <message>
        <source>Importar…</source>
        <translation>Import…</translation>
    </message>
    <message>
        <source>Quitar</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Datos sin conexión</source>
        <translation>Offline data</translation>
    </message>
    <message>
        <source>Archivo</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Tipo</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>Entradas</source>
        <translation>Entries</translation>
    </message>
    <message>
        <source>Fecha</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Licencia</source>
        <translation>Licence</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Volcados de GeoNames y extractos de OpenStreetMap para buscar direcciones sin red.</source>
        <translation>GeoNames dumps and OpenStreetMap extracts for looking up addresses without a network.</translation>
    </message>
    <message>
        <source>Importar datos sin conexión</source>
        <translation>Import offline data</translation>
    </message>
    <message>
        <source>GeoNames y OpenStreetMap (*.txt *.zip *.osm *.pbf *.osm.bz2 *.osm.gz);;Todos los archivos (*)</source>
        <translation>GeoNames and OpenStreetMap (*.txt *.zip *.osm *.pbf *.osm.bz2 *.osm.gz);;All files (*)</translation>
    </message>
    <message>
        <source>Importando…</source>
        <translation>Importing…</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1: %2 leídos</source>
        <translation>%1: %2 read</translation>
    </message>
    <message>
        <source>Importación terminada.</source>
        <translation>Import finished.</translation>
    </message>
</context>
<context>
    <name>ui::PlaceCopy</name>
    <message>
        <source>Copiar coordenadas</source>
        <translation>Copy coordinates</translation>
    </message>
    <message>
        <source>Copiar dirección</source>
        <translation>Copy address</translation>
    </message>
    <message>
        <source>Copiar URI geo:</source>
        <translation>Copy geo: URI</translation>
    </message>
    <message>
        <source>Copiar enlace de OpenStreetMap</source>
        <translation>Copy OpenStreetMap link</translation>
    </message>
</context>
<context>
    <name>ui::PreferencesDialog</name>
    <message>
        <source>Preferencias</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>(guardada)</source>
        <translation>(stored)</translation>
    </message>
    <message>
        <source>(ninguna)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>Clave de Google:</source>
        <translation>Google key:</translation>
    </message>
    <message>
        <source>Olvidar la clave guardada</source>
        <translation>Forget the stored key</translation>
    </message>
    <message>
        <source>Sin servicio de secretos del escritorio, la clave queda guardada en un archivo solo legible por usted: </source>
        <translation>With no secret service on the desktop, the key is stored in a file only you can read: </translation>
    </message>
    <message>
        <source>La clave de GEODEMO_API_KEY tiene prioridad en esta sesión.</source>
        <translation>The key in GEODEMO_API_KEY takes precedence in this session.</translation>
    </message>
    <message>
        <source>Servicio de Google:</source>
        <translation>Google service:</translation>
    </message>
    <message>
        <source>Mapas de Google:</source>
        <translation>Google maps:</translation>
    </message>
    <message>
        <source>Nominatim:</source>
        <translation>Nominatim:</translation>
    </message>
    <message>
        <source>Teselas del mapa:</source>
        <translation>Map tiles:</translation>
    </message>
    <message>
        <source>Aceptar</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Restablecer valores</source>
        <translation>Restore defaults</translation>
    </message>
    <message>
        <source>Vuelve a las direcciones de fábrica al aceptar; la clave no cambia.</source>
        <translation>Goes back to the built-in addresses on OK; the key stays as it is.</translation>
    </message>
    <message>
        <source>Datos sin conexión…</source>
        <translation>Offline data…</translation>
    </message>
    <message>
        <source>definido por %1</source>
        <translation>set by %1</translation>
    </message>
    <message>
        <source>Dirección no válida (se espera http:// o https://): </source>
        <translation>Invalid address (http:// or https:// expected): </translation>
    </message>
</context>
<context>
    <name>ui::ProviderBar</name>
    <message>
        <source>Proveedor de búsqueda y de mapa</source>
        <translation>Search and map provider</translation>
    </message>
    <message>
        <source>Preferencias…</source>
        <translation>Preferences…</translation>
    </message>
</context>
<context>
    <name>ui::ProviderWords</name>
    <message>
        <source>Google</source>
        <translation>Google</translation>
    </message>
    <message>
        <source>OpenStreetMap</source>
        <translation>OpenStreetMap</translation>
    </message>
    <message>
        <source>Sin conexión (GeoNames)</source>
        <translation>Offline (GeoNames)</translation>
    </message>
    <message>
        <source>Photon</source>
        <translation>Photon</translation>
    </message>
    <message>
        <source>Pelias</source>
        <translation>Pelias</translation>
    </message>
    <message>
        <source>Resultados de Google: sus condiciones solo permiten guardar el place_id sin límite de tiempo, y las coordenadas 30 días como máximo. El archivo GeoJSON indica la fuente.</source>
        <translation>Google&apos;s results: its terms allow keeping only the place_id without a time limit, and the coordinates for 30 days at most. The GeoJSON file names the source.</translation>
    </message>
    <message>
        <source>Datos: © OpenStreetMap contributors (ODbL). El archivo GeoJSON lo indica.</source>
        <translation>Data: © OpenStreetMap contributors (ODbL). The GeoJSON file says so.</translation>
    </message>
    <message>
        <source>Datos: GeoNames (CC BY 4.0). El archivo GeoJSON lo indica.</source>
        <translation>Data: GeoNames (CC BY 4.0). The GeoJSON file says so.</translation>
    </message>
    <message>
        <source>Lugares: GeoNames (CC BY 4.0)</source>
        <translation>Places: GeoNames (CC BY 4.0)</translation>
    </message>
    <message>
        <source>Datos: © OpenStreetMap contributors (ODbL), buscados con Photon. El archivo GeoJSON lo indica.</source>
        <translation>Data: © OpenStreetMap contributors (ODbL), looked up with Photon. The GeoJSON file says so.</translation>
    </message>
    <message>
        <source>Datos: © OpenStreetMap contributors (ODbL), buscados con Pelias. El archivo GeoJSON lo indica.</source>
        <translation>Data: © OpenStreetMap contributors (ODbL), looked up with Pelias. The GeoJSON file says so.</translation>
    </message>
</context>
<context>
    <name>ui::SearchHistory</name>
    <message>
        <source>Borrar historial</source>
        <translation>Clear history</translation>
    </message>
    <message>
        <source>Direcciones buscadas</source>
        <translation>Addresses searched</translation>
    </message>
</context>
<context>
    <name>ui::SearchSession</name>
    <message>
        <source>Buscando…</source>
        <translation>Searching…</translation>
    </message>
    <message>
        <source>Búsqueda cancelada</source>
        <translation>Search cancelled</translation>
    </message>
    <message>
        <source>Lugares: %1</source>
        <translation>Places: %1</translation>
    </message>
</context>
<context>
    <name>ui::SettingsStore</name>
    <message>
        <source>No se pudo escribir el archivo de ajustes %1</source>
        <translation>Could not write the settings file %1</translation>
    </message>
</context>
<context>
    <name>ui::ShortcutList</name>
    <message>
        <source>Atajos de teclado</source>
        <translation>Keyboard shortcuts</translation>
    </message>
    <message>
        <source>Aceptar</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ui::StatusWords</name>
    <message>
        <source>Sin resultados: el servicio no conoce esa dirección</source>
        <translation>No results: the service does not know that address</translation>
    </message>
    <message>
        <source>Consulta rechazada: ponga una clave en Preferencias o cambie de proveedor</source>
        <translation>Request denied: enter a key in Preferences or change the provider</translation>
    </message>
    <message>
        <source>Límite diario superado: ponga una clave en Preferencias o cambie de proveedor</source>
        <translation>Daily limit exceeded: enter a key in Preferences or change the provider</translation>
    </message>
    <message>
        <source>Demasiadas consultas seguidas: espere un poco y vuelva a buscar</source>
        <translation>Too many requests in a row: wait a little and search again</translation>
    </message>
    <message>
        <source>Consulta no válida: revise la dirección</source>
        <translation>Invalid request: check the address</translation>
    </message>
    <message>
        <source>Error del servicio: vuelva a intentarlo más tarde</source>
        <translation>Service error: try again later</translation>
    </message>
    <message>
        <source>El servicio respondió %1</source>
        <translation>The service answered %1</translation>
    </message>
</context>
<context>
    <name>ui::ValueList</name>
    <message>
        <source>Dirección buscada</source>
        <translation>Address searched</translation>
    </message>
    <message>
        <source>Resultado consulta</source>
        <translation>Query result</translation>
    </message>
    <message>
        <source>Resultado</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Tipo</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Dirección devuelta</source>
        <translation>Address returned</translation>
    </message>
    <message>
        <source>Desglose</source>
        <translation>Breakdown</translation>
    </message>
    <message>
        <source>Descripción</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Abreviatura</source>
        <translation>Abbreviation</translation>
    </message>
    <message>
        <source>Coordenadas</source>
        <translation>Coordinates</translation>
    </message>
    <message>
        <source>Latitud</source>
        <translation>Latitude</translation>
    </message>
    <message>
        <source>Longitud</source>
        <translation>Longitude</translation>
    </message>
</context>
<context>
    <name>ui::WindowShortcuts</name>
    <message>
        <source>En el campo de la dirección: buscarla</source>
        <translation>In the address field: search for it</translation>
    </message>
    <message>
        <source>Ir al campo de la dirección</source>
        <translation>Go to the address field</translation>
    </message>
    <message>
        <source>Ver las direcciones buscadas</source>
        <translation>Show the addresses searched</translation>
    </message>
    <message>
        <source>Elegir el resultado 1 a 9</source>
        <translation>Choose result 1 to 9</translation>
    </message>
    <message>
        <source>Todos los resultados a la vista</source>
        <translation>All results in view</translation>
    </message>
    <message>
        <source>Copiar las coordenadas del resultado elegido (en el campo de la dirección, el texto elegido)</source>
        <translation>Copy the chosen result&apos;s coordinates (in the address field, the selected text)</translation>
    </message>
    <message>
        <source>Cancelar la búsqueda en curso</source>
        <translation>Cancel the search under way</translation>
    </message>
    <message>
        <source>Esta lista de atajos</source>
        <translation>This list of shortcuts</translation>
    </message>
    <message>
        <source>Cerrar la ventana</source>
        <translation>Close the window</translation>
    </message>
</context>
</TS>
