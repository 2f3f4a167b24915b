; Naive doubly recursive Fibonacci: one user-function call per node of the call
; tree, integer arithmetic only. (fib 30) makes 2692537 calls.
; Expected result: 832040
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (fib n)
  (if (< n 2)
      n
      (+ (fib (- n 1)) (fib (- n 2)))))

(report (fib 30) 832040)
(exit)
